// SPDX-License-Identifier: MIT
// Inside the history, for its own files only: the exact entries, the bucket pyramid and the
// cursors over them (history.cpp keeps them, history_columns.cpp reads them into columns).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/chunk_ring.h"
#include "core/history.h"

namespace core {

namespace history_detail {

using Ms = std::int64_t;  // milliseconds since the epoch
constexpr Ms kNever = std::numeric_limits<Ms>::min();

constexpr std::int16_t kNoMin = std::numeric_limits<std::int16_t>::max();
constexpr std::int16_t kNoMax = std::numeric_limits<std::int16_t>::min();

// One exact entry: a reading, or the start of a gap. 76 bytes.
struct RawEntry {
    // Milliseconds after the history's base time, shifted left by two, and the flags below.
    std::uint32_t stamp;
    Words words;  // kLastPower is 0 when missing
};
constexpr std::uint32_t kGapEntry = 1;
constexpr std::uint32_t kLastMissing = 2;
constexpr int kStampShift = 2;
constexpr Ms kStampLimit = Ms{1} << (32 - kStampShift);  // 12.4 days after the base

// The readings of one slot of a bucket size (or one reading on its way in). 160 bytes.
struct Bucket {
    Ms first;              // the first reading's time
    std::uint32_t length;  // ms from the first reading to the last; a bucket is at most 45.5 h
    std::uint8_t has;      // bits as in History::ColumnWords: which series have a value
    std::uint8_t joined;   // and which of them begin by continuing the line before the bucket
    Words min;             // kNoMin / kNoMax for kLastPower without a value
    Words max;
    Ms last() const { return first + length; }
};
constexpr std::uint8_t kAlwaysBit = History::ColumnWords::Bit(0);
constexpr std::uint8_t kLastBit = History::ColumnWords::Bit(kLastPower);

constexpr std::size_t kRawChunk = 4096;
constexpr std::size_t kRawChunks = 43;  // 176,128 entries
constexpr std::size_t kBucketChunk = 64;
constexpr int kLevels = 15;
constexpr Ms kFinestMs = 10'000;
constexpr Ms LevelMs(int level) { return kFinestMs << level; }
// 10 s for 25 h; 20, 40 and 80 s for 7 days 2 hours; 4,096 buckets of each larger size.
constexpr std::array<std::size_t, kLevels> kLevelChunks = {141, 479, 240, 120, 64, 64, 64, 64,
                                                           64,  64,  64,  64,  64, 64, 64};

using RawRing = ChunkRing<RawEntry, kRawChunk>;
using LevelRing = ChunkRing<Bucket, kBucketChunk>;

inline Ms ToMs(History::Time t) {
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
inline History::Time FromMs(Ms ms) { return History::Time(std::chrono::milliseconds(ms)); }

inline Ms FloorDiv(Ms a, Ms b) {
    const Ms q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Minimum and maximum of all 36 series at once; the 32 lanes first so the compiler can keep
// them in vector registers without a scalar remainder loop. Plain pointers and comparisons,
// which cost no calls in unoptimised (sanitizer) builds either.
inline void Widen(Words& min, Words& max, const Words& from_min, const Words& from_max) {
    std::int16_t* lo = min.data();
    std::int16_t* hi = max.data();
    const std::int16_t* from_lo = from_min.data();
    const std::int16_t* from_hi = from_max.data();
    for (int i = 0; i < 32; ++i) {
        lo[i] = from_lo[i] < lo[i] ? from_lo[i] : lo[i];
        hi[i] = from_hi[i] > hi[i] ? from_hi[i] : hi[i];
    }
    for (int i = 32; i < kSeries; ++i) {
        lo[i] = from_lo[i] < lo[i] ? from_lo[i] : lo[i];
        hi[i] = from_hi[i] > hi[i] ? from_hi[i] : hi[i];
    }
}

// Whether the series in `has` begin by continuing their lines, after what was there already:
// only series that had no value yet take on `joined`. No branches: columns alternate between
// one and two buckets, which a branch would mispredict.
inline void Join(std::uint8_t& into_has, std::uint8_t& into_joined, std::uint8_t has,
                 std::uint8_t joined) {
    into_joined = static_cast<std::uint8_t>(into_joined | (joined & has & ~into_has));
    into_has = static_cast<std::uint8_t>(into_has | has);
}

inline void Merge(Bucket& into, const Bucket& from) {
    Widen(into.min, into.max, from.min, from.max);
    // A series the bucket gains only now began after a reading without it, so it is not joined.
    into.has = static_cast<std::uint8_t>(into.has | from.has);
    into.length = static_cast<std::uint32_t>(from.last() - into.first);
}

// One pixel column as it is gathered.
struct Column {
    History::ColumnWords words;

    void Reset() {
        words.min.fill(kNoMin);
        words.max.fill(kNoMax);
        words.has = 0;
        words.joined = 0;
    }
    void Add(const Bucket& b, std::uint8_t joined) {
        Widen(words.min, words.max, b.min, b.max);
        Join(words.has, words.joined, b.has, joined);
    }
};

}  // namespace history_detail

// The history's own files only.
using namespace history_detail;  // NOLINT(google-build-using-namespace)

struct History::Impl {
    RawRing raw{kRawChunks};
    Ms base = 0;               // raw stamps count from here
    bool raw_dropped = false;  // raw has let go of older entries
    // The entry raw dropped last, the one before its front: a reading? with kLastPower?
    bool before_front_reading = false;
    bool before_front_last = false;

    std::vector<LevelRing> levels;
    std::array<bool, kLevels> level_dropped{};

    Ms latest = kNever;  // the latest entry's time; times never go back from here
    // The latest entry was a reading (the line is open), and had kLastPower.
    bool open = false;
    bool open_last = false;

    Impl() {
        levels.reserve(kLevels);
        for (std::size_t chunks : kLevelChunks) levels.emplace_back(chunks);
    }

    Ms TimeOf(const RawEntry& e) const { return base + (e.stamp >> kStampShift); }
    static bool IsGap(const RawEntry& e) { return (e.stamp & kGapEntry) != 0; }
    static bool HasLast(const RawEntry& e) { return (e.stamp & (kGapEntry | kLastMissing)) == 0; }

    Ms shift = 0;  // axis time minus the reading's own time, in the newest stretch
    std::vector<History::Stretch> stretches;

    // The axis time of a reading's own time (History::Stretch).
    Ms Place(Time when) {
        const Ms ms = ToMs(when) + shift;
        if (latest == kNever || ms >= latest) return ms;
        const Ms at = latest + 2;
        Break(latest + 1);
        shift += at - ms;
        stretches.push_back({FromMs(at), std::chrono::milliseconds(shift)});
        return at;
    }

    // The lines end at `ms` until the next reading.
    void Break(Ms ms) {
        latest = ms;
        open = false;
        // Polls that keep failing are one gap, from the first of them.
        if (!raw.empty() && IsGap(raw.back())) return;
        PushRaw(ms, kGapEntry, Words{});
    }

    void DropRawFront() {
        const RawEntry& e = raw.front();
        before_front_reading = !IsGap(e);
        before_front_last = HasLast(e);
        raw_dropped = true;
        raw.pop_front();
    }

    // Stamps hold 12.4 days after the base; when a time is beyond that, the base moves up to the
    // oldest entry, first dropping entries more than 6.2 days older than `ms` (long past the
    // 24 h kept exact; the buckets have them).
    void Rebase(Ms ms) {
        while (!raw.empty() && ms - TimeOf(raw.front()) >= kStampLimit / 2) DropRawFront();
        const Ms new_base = raw.empty() ? ms : TimeOf(raw.front());
        const auto shift = static_cast<std::uint32_t>(new_base - base) << kStampShift;
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i].stamp -= shift;
        base = new_base;
    }

    void PushRaw(Ms ms, std::uint32_t flags, const Words& words) {
        if (raw.empty()) base = ms;
        if (ms - base >= kStampLimit) Rebase(ms);
        if (raw.full()) DropRawFront();
        raw.push_back({static_cast<std::uint32_t>(ms - base) << kStampShift | flags, words});
    }

    // Into the slot of `level` that holds it; a slot left behind is complete and goes on up.
    void AddToLevel(int level, const Bucket& bucket) {
        LevelRing& ring = levels[static_cast<std::size_t>(level)];
        const Ms width = LevelMs(level);
        if (!ring.empty() && FloorDiv(ring.back().first, width) == FloorDiv(bucket.first, width)) {
            Merge(ring.back(), bucket);
            return;
        }
        if (!ring.empty() && level + 1 < kLevels) AddToLevel(level + 1, ring.back());
        if (ring.full()) level_dropped[static_cast<std::size_t>(level)] = true;
        ring.push_back(bucket);
    }

    // Where a source's data begins: kNever while it has dropped nothing.
    Ms RawFrom() const { return raw_dropped && !raw.empty() ? TimeOf(raw.front()) : kNever; }
    Ms LevelFrom(int level) const {
        const LevelRing& ring = levels[static_cast<std::size_t>(level)];
        return level_dropped[static_cast<std::size_t>(level)] ? ring.front().first : kNever;
    }

    // A level's buckets in time order: its own, then the unfinished buckets of the finer
    // levels, newest size first, which it has not received yet.
    struct LevelSeq {
        const Impl* impl;  // a pointer, so a cursor can move to another level
        int level;
        std::size_t own;
        std::size_t size;
        std::array<const Bucket*, kLevels> tail{};

        LevelSeq(const Impl& impl_, int level_)
            : impl(&impl_),
              level(level_),
              own(impl_.levels[static_cast<std::size_t>(level_)].size()) {
            size = own;
            for (int k = level - 1; k >= 0; --k) {
                const LevelRing& ring = impl->levels[static_cast<std::size_t>(k)];
                if (!ring.empty()) tail[size++ - own] = &ring.back();
            }
        }
        const Bucket& operator[](std::size_t i) const {
            return i < own ? impl->levels[static_cast<std::size_t>(level)][i] : *tail[i - own];
        }
        // Bucket i and how many follow it contiguously in memory; none past the end.
        std::pair<const Bucket*, std::size_t> Run(std::size_t i) const {
            if (i < own) return impl->levels[static_cast<std::size_t>(level)].Run(i);
            if (i < size) return {tail[i - own], 1};
            return {nullptr, 0};
        }
        // The first bucket for which below() is false.
        template <class Below>
        std::size_t PartitionPoint(Below below) const {
            std::size_t i = impl->levels[static_cast<std::size_t>(level)].PartitionPoint(0, below);
            if (i < own) return i;
            while (i < size && below((*this)[i])) ++i;
            return i;
        }
    };

    // Summarize's steps (history_columns.cpp): the columns' edges, the source each column reads,
    // and a cursor over each kind of source.
    class ColumnEdges;
    class SourceChoice;
    class RawCursor;
    class LevelCursor;
    void Summarize(Ms a, Ms b, int width, std::vector<ColumnWords>& out) const;
    std::optional<Snapshot> At(Ms ms, Ms max_distance) const;
};

}  // namespace core
