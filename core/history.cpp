// SPDX-License-Identifier: MIT
#include "core/history.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "core/history_impl.h"

namespace core {

// Defined here, where Impl is a complete type, because unique_ptr needs that to destroy it. A
// moved-from History holds no Impl, and the other non-static members use impl_ unchecked, so
// assign to it before using it again.
History::History() : impl_(std::make_unique<Impl>()) {}
History::~History() = default;
History::History(History&&) noexcept = default;
History& History::operator=(History&&) noexcept = default;

void History::Add(const Reading& reading) {
    Impl& h = *impl_;
    // Place comes first: if the clock went back it breaks the line, and the joined bits below must
    // see open already false.
    const Ms ms = h.Place(reading.wall);
    Bucket b;
    b.first = ms;
    b.length = 0;
    b.min = reading.words;  // kLastPower is 0 when missing
    const bool has_last = reading.Arrived(kLastPower);
    // The exact entry keeps the words as they came and marks a missing kLastPower by flag, so it
    // is pushed before the bucket's placeholders go in.
    h.PushRaw(ms, has_last ? 0 : kLastMissing, b.min);

    b.max = b.min;
    if (!has_last) {
        // The placeholders are the extremes of int16, so in Widen any measured value beats them.
        b.min[kLastPower] = kNoMin;
        b.max[kLastPower] = kNoMax;
    }
    b.has = static_cast<std::uint8_t>(kAlwaysBit | (has_last ? kLastBit : 0));
    // open and open_last still describe the entry before this one; they are updated only after the
    // bucket is stored.
    b.joined = static_cast<std::uint8_t>((h.open ? kAlwaysBit : 0) |
                                         (h.open && h.open_last ? kLastBit : 0));
    h.AddToLevel(0, b);
    h.latest = ms;
    h.open = true;
    h.open_last = has_last;
}

void History::AddGap(Time when) {
    Impl& h = *impl_;
    // If Place has already broken the line for a clock set back, Break adds no second gap entry
    // and only moves latest on.
    h.Break(h.Place(when));
}

History::Time History::Shown(Time axis) const {
    const std::vector<Stretch>& s = impl_->stretches;
    // The last stretch starting at or before `axis` applies. With latest at 10,000 ms, a reading
    // stamped 4,000 is placed at 10,002 with shift 6,002, and 10,002 - 6,002 gives 4,000 again.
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
    // Buckets outlive the exact entries, and a coarser level receives a bucket only once it is
    // complete, so every level's front is compared.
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

std::optional<History::Snapshot> History::At(Time when, Clock::duration max_distance) const {
    const Ms reach = std::chrono::floor<std::chrono::milliseconds>(max_distance).count();
    // A negative distance becomes 0, which accepts only an exact hit.
    return impl_->At(ToMs(when), std::max<Ms>(reach, 0));
}

std::optional<History::Snapshot> History::Impl::At(Ms ms, Ms reach) const {
    if (raw.empty()) return std::nullopt;
    const Ms raw_from = RawFrom();
    if (raw_from == kNever || raw_from <= ms) {
        // The entry at or before `ms` and the one after it.
        const std::size_t i =
            raw.PartitionPoint(0, [&](const RawEntry& e) { return TimeOf(e) <= ms; });
        // A gap entry lasts until the next reading, so a time after it has no value however near a
        // reading lies.
        if (i > 0 && IsGap(raw[i - 1])) return std::nullopt;
        const RawEntry* best = nullptr;
        Ms best_distance = reach + 1;
        if (i > 0) {
            best = &raw[i - 1];
            best_distance = ms - TimeOf(*best);
        }
        // Strictly less, so a tie goes to the earlier: for readings at 1,000 and 1,500, 1,250
        // yields 1,000.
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
    // A bucket spanning `ms` is at distance 0. Otherwise the nearer edge wins: for 11,000 between
    // an end at 9,500 and a start at 12,000, the later bucket.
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
    // Stretches are left out, as they grow with each clock set back and have no bound.
    std::size_t bytes = sizeof(History) + sizeof(Impl) + RawRing::MaxBytes(kRawChunks) +
                        kLevels * sizeof(LevelRing);
    for (std::size_t chunks : kLevelChunks) bytes += LevelRing::MaxBytes(chunks);
    return bytes;
}

}  // namespace core
