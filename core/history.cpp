// SPDX-License-Identifier: MIT
#include "core/history.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <tuple>
#include <utility>

#include "core/chunk_ring.h"

namespace core {

namespace {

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

Ms ToMs(History::Time t) {
    return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
History::Time FromMs(Ms ms) { return History::Time(std::chrono::milliseconds(ms)); }

Ms FloorDiv(Ms a, Ms b) {
    const Ms q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Minimum and maximum of all 36 series at once; the 32 lanes first so the compiler can keep
// them in vector registers without a scalar remainder loop. Plain pointers and comparisons,
// which cost no calls in unoptimised (sanitizer) builds either.
void Widen(Words& min, Words& max, const Words& from_min, const Words& from_max) {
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
void Join(std::uint8_t& into_has, std::uint8_t& into_joined, std::uint8_t has,
          std::uint8_t joined) {
    into_joined = static_cast<std::uint8_t>(into_joined | (joined & has & ~into_has));
    into_has = static_cast<std::uint8_t>(into_has | has);
}

void Merge(Bucket& into, const Bucket& from) {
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

}  // namespace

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
        const Impl& impl;
        int level;
        std::size_t own;
        std::size_t size;
        std::array<const Bucket*, kLevels> tail{};

        LevelSeq(const Impl& impl_, int level_)
            : impl(impl_),
              level(level_),
              own(impl_.levels[static_cast<std::size_t>(level_)].size()) {
            size = own;
            for (int k = level - 1; k >= 0; --k) {
                const LevelRing& ring = impl.levels[static_cast<std::size_t>(k)];
                if (!ring.empty()) tail[size++ - own] = &ring.back();
            }
        }
        const Bucket& operator[](std::size_t i) const {
            return i < own ? impl.levels[static_cast<std::size_t>(level)][i] : *tail[i - own];
        }
        // Bucket i and how many follow it contiguously in memory; none past the end.
        std::pair<const Bucket*, std::size_t> Run(std::size_t i) const {
            if (i < own) return impl.levels[static_cast<std::size_t>(level)].Run(i);
            if (i < size) return {tail[i - own], 1};
            return {nullptr, 0};
        }
        // The first bucket for which below() is false.
        template <class Below>
        std::size_t PartitionPoint(Below below) const {
            std::size_t i = impl.levels[static_cast<std::size_t>(level)].PartitionPoint(0, below);
            if (i < own) return i;
            while (i < size && below((*this)[i])) ++i;
            return i;
        }
    };

    void Summarize(Ms a, Ms b, int width, std::vector<ColumnWords>& out) const;
    std::optional<Snapshot> At(Ms ms, Ms max_distance) const;
};

History::History() : impl_(std::make_unique<Impl>()) {}
History::~History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;

void History::Add(const Reading& reading) {
    Impl& h = *impl_;
    const Ms ms = h.Place(reading.wall);
    Bucket b;
    b.first = ms;
    b.length = 0;
    b.min = reading.words;  // kLastPower is 0 when missing
    const bool has_last = reading.Arrived(kLastPower);
    h.PushRaw(ms, has_last ? 0 : kLastMissing, b.min);

    b.max = b.min;
    if (!has_last) {
        b.min[kLastPower] = kNoMin;
        b.max[kLastPower] = kNoMax;
    }
    b.has = static_cast<std::uint8_t>(kAlwaysBit | (has_last ? kLastBit : 0));
    b.joined = static_cast<std::uint8_t>((h.open ? kAlwaysBit : 0) |
                                         (h.open && h.open_last ? kLastBit : 0));
    h.AddToLevel(0, b);
    h.latest = ms;
    h.open = true;
    h.open_last = has_last;
}

void History::AddGap(Time when) {
    Impl& h = *impl_;
    h.Break(h.Place(when));
}

History::Time History::Shown(Time axis) const {
    const std::vector<Stretch>& s = impl_->stretches;
    const auto after = std::upper_bound(s.begin(), s.end(), axis,
                                        [](Time t, const Stretch& st) { return t < st.from; });
    return after == s.begin() ? axis : axis - std::prev(after)->shift;
}

const std::vector<History::Stretch>& History::Stretches() const { return impl_->stretches; }

std::optional<History::Time> History::Earliest() const {
    const Impl& h = *impl_;
    Ms earliest = std::numeric_limits<Ms>::max();
    for (std::size_t i = 0; i < h.raw.size(); ++i) {
        if (!Impl::IsGap(h.raw[i])) {
            earliest = h.TimeOf(h.raw[i]);
            break;
        }
    }
    for (const LevelRing& ring : h.levels) {
        if (!ring.empty()) earliest = std::min(earliest, ring.front().first);
    }
    if (earliest == std::numeric_limits<Ms>::max()) return std::nullopt;
    return FromMs(earliest);
}

std::optional<History::Time> History::Latest() const {
    if (impl_->latest == kNever) return std::nullopt;
    return FromMs(impl_->latest);
}

void History::Summarize(Time t0, Time t1, int width, std::vector<ColumnWords>& out) const {
    impl_->Summarize(ToMs(t0), ToMs(t1), width, out);
}

void History::Impl::Summarize(Ms a, Ms b, int width, std::vector<ColumnWords>& out) const {
    out.resize(static_cast<std::size_t>(std::max(width, 0)));
    Column col;
    col.Reset();
    if (width <= 0 || b <= a) {
        std::fill(out.begin(), out.end(), col.words);
        return;
    }
    const Ms span = b - a;
    const Ms w = width;
    // Column x begins at a + floor(span * x / w): a + step * x + floor(rest * x / w), the last
    // part carried from column to column.
    const Ms step = span / w;
    const Ms rest = span % w;
    // Fits a column: length * width <= span.
    auto fits = [&](Ms length) { return length <= step; };

    // The source the span's zoom asks for: -1 for the exact entries, else a level.
    int preferred = -1;
    for (int k = 0; k < kLevels && fits(LevelMs(k)); ++k) preferred = k;

    const int kRaw = -1;
    auto covers = [&](int source, Ms t) {
        const Ms from = source == kRaw ? RawFrom() : LevelFrom(source);
        return from == kNever || from <= t;
    };
    // The coarsest source at most a column wide that holds time t, else the finest that does.
    auto choose = [&](Ms t) {
        for (int k = preferred; k >= 0; --k) {
            if (covers(k, t)) return k;
        }
        if (covers(kRaw, t)) return kRaw;
        for (int k = preferred + 1; k < kLevels; ++k) {
            if (covers(k, t)) return k;
        }
        return kLevels - 1;
    };
    // The next time at which the choice can change: where some source's data begins.
    auto next_change = [&](Ms t) {
        Ms next = std::numeric_limits<Ms>::max();
        const Ms raw_from = RawFrom();
        if (raw_from > t) next = std::min(next, raw_from);
        for (int k = 0; k < kLevels; ++k) {
            const Ms from = LevelFrom(k);
            if (from > t) next = std::min(next, from);
        }
        return next;
    };

    int source = kRaw - 1;  // none yet
    Ms recheck = kNever;

    // The exact entries' cursor, and whether the entry before it was a reading (with kLastPower).
    std::size_t ri = 0;
    bool prev_reading = false;
    bool prev_last = false;

    // A level's cursor: its sequence, the bucket at it, and whether that bucket has already been
    // counted in the column before (a bucket wider than a column).
    std::optional<LevelSeq> seq;
    std::size_t li = 0;
    bool continuing = false;
    // The buckets from li on that lie one after the other in memory.
    const Bucket* run = nullptr;
    std::size_t run_left = 0;
    // A bucket counts at the middle of its readings when it fits a column, else over all of them.
    // All of a level's buckets fit when the level's width does.
    bool narrow = true;
    auto start_of = [&](const Bucket& u) {
        return narrow || fits(u.length) ? u.first + u.length / 2 : u.first;
    };
    auto end_of = [&](const Bucket& u) {
        return narrow || fits(u.length) ? u.first + u.length / 2 : u.last();
    };

    Ms c1 = a;
    Ms carried = 0;  // rest * x mod w
    for (Ms x = 0; x < w; ++x) {
        const Ms c0 = c1;
        carried += rest;
        c1 = c0 + step + (carried >= w ? 1 : 0);
        carried -= carried >= w ? w : 0;
        if (c0 >= recheck) {
            const int chosen = choose(c0);
            recheck = next_change(c0);
            if (chosen != source) {
                source = chosen;
                if (source == kRaw) {
                    ri = raw.PartitionPoint(0, [&](const RawEntry& e) { return TimeOf(e) < c0; });
                    if (ri > 0) {
                        prev_reading = !IsGap(raw[ri - 1]);
                        prev_last = HasLast(raw[ri - 1]);
                    } else {
                        prev_reading = raw_dropped && before_front_reading;
                        prev_last = raw_dropped && before_front_last;
                    }
                } else {
                    narrow = fits(LevelMs(source) - 1);
                    seq.emplace(*this, source);
                    li = seq->PartitionPoint([&](const Bucket& u) { return end_of(u) < c0; });
                    continuing = li < seq->size && start_of((*seq)[li]) < c0;
                    std::tie(run, run_left) = seq->Run(li);
                }
            }
        }
        col.Reset();
        if (source == kRaw) {
            const std::size_t n = raw.size();
            for (; ri < n; ++ri) {
                const RawEntry& e = raw[ri];
                if (TimeOf(e) >= c1) break;
                if (IsGap(e)) {
                    prev_reading = false;
                    continue;
                }
                const bool has_last = HasLast(e);
                Join(col.words.has, col.words.joined,
                     static_cast<std::uint8_t>(kAlwaysBit | (has_last ? kLastBit : 0)),
                     static_cast<std::uint8_t>((prev_reading ? kAlwaysBit : 0) |
                                               (prev_reading && prev_last ? kLastBit : 0)));
                const std::int16_t last_min = col.words.min[kLastPower];
                const std::int16_t last_max = col.words.max[kLastPower];
                Widen(col.words.min, col.words.max, e.words, e.words);
                if (!has_last) {  // its word holds nothing measured
                    col.words.min[kLastPower] = last_min;
                    col.words.max[kLastPower] = last_max;
                }
                prev_reading = true;
                prev_last = has_last;
            }
        } else {
            while (run_left != 0) {
                const Bucket& u = *run;
                if (start_of(u) >= c1) break;
                col.Add(u, continuing ? u.has : u.joined);
                if (end_of(u) >= c1) {
                    continuing = true;
                    break;
                }
                continuing = false;
                ++li;
                ++run;
                if (--run_left == 0) std::tie(run, run_left) = seq->Run(li);
            }
        }
        out[static_cast<std::size_t>(x)] = col.words;
    }
}

std::optional<History::Snapshot> History::At(Time when, Clock::duration max_distance) const {
    const Ms reach = std::chrono::floor<std::chrono::milliseconds>(max_distance).count();
    return impl_->At(ToMs(when), std::max<Ms>(reach, 0));
}

std::optional<History::Snapshot> History::Impl::At(Ms ms, Ms reach) const {
    if (raw.empty()) return std::nullopt;
    const Ms raw_from = RawFrom();
    if (raw_from == kNever || raw_from <= ms) {
        // The entry at or before `ms` and the one after it.
        const std::size_t i =
            raw.PartitionPoint(0, [&](const RawEntry& e) { return TimeOf(e) <= ms; });
        if (i > 0 && IsGap(raw[i - 1])) return std::nullopt;
        const RawEntry* best = nullptr;
        Ms best_distance = reach + 1;
        if (i > 0) {
            best = &raw[i - 1];
            best_distance = ms - TimeOf(*best);
        }
        if (i < raw.size() && !IsGap(raw[i]) && TimeOf(raw[i]) - ms < best_distance) {
            best = &raw[i];
            best_distance = TimeOf(*best) - ms;
        }
        if (best == nullptr || best_distance > reach) return std::nullopt;
        Snapshot s;
        s.from = s.to = FromMs(TimeOf(*best));
        s.min = s.max = best->words;
        s.has_last_power = HasLast(*best);
        return s;
    }
    // Older than the exact entries: the finest level that still holds `ms`.
    int level = kLevels - 1;
    for (int k = 0; k < kLevels; ++k) {
        const Ms from = LevelFrom(k);
        if (from == kNever || from <= ms) {
            level = k;
            break;
        }
    }
    const LevelSeq seq(*this, level);
    const std::size_t i = seq.PartitionPoint([&](const Bucket& u) { return u.last() < ms; });
    const Bucket* best = nullptr;
    Ms best_distance = reach + 1;
    if (i > 0) {
        best = &seq[i - 1];
        best_distance = ms - best->last();
    }
    if (i < seq.size && std::max<Ms>(seq[i].first - ms, 0) < best_distance) {
        best = &seq[i];
        best_distance = std::max<Ms>(best->first - ms, 0);
    }
    if (best == nullptr || best_distance > reach) return std::nullopt;
    Snapshot s;
    s.from = FromMs(best->first);
    s.to = FromMs(best->last());
    s.min = best->min;
    s.max = best->max;
    s.has_last_power = (best->has & kLastBit) != 0;
    return s;
}

std::size_t History::MemoryBytes() const {
    const Impl& h = *impl_;
    std::size_t bytes = sizeof(History) + sizeof(Impl) + h.raw.Bytes() +
                        h.levels.capacity() * sizeof(LevelRing) +
                        h.stretches.capacity() * sizeof(Stretch);
    for (const LevelRing& ring : h.levels) bytes += ring.Bytes();
    return bytes;
}

std::size_t History::MaxMemoryBytes() {
    std::size_t bytes = sizeof(History) + sizeof(Impl) + RawRing::MaxBytes(kRawChunks) +
                        kLevels * sizeof(LevelRing);
    for (std::size_t chunks : kLevelChunks) bytes += LevelRing::MaxBytes(chunks);
    return bytes;
}

}  // namespace core
