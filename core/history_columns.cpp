// SPDX-License-Identifier: MIT
// History::Summarize: the readings of a span laid into pixel columns, in four steps: where each
// column begins, which source it reads (the exact entries or a bucket size), and a cursor over
// each kind of source that gathers a column's readings.
#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

#include "core/history.h"
#include "core/history_impl.h"

namespace core {

namespace {
constexpr int kRaw = -1;  // the exact entries, as a source; levels are 0 and up
}  // namespace

// Column x begins at a + floor(span * x / w): a + step * x + floor(rest * x / w), the last part
// carried from column to column.
class History::Impl::ColumnEdges {
public:
    ColumnEdges(Ms a, Ms b, int width)
        : w_(width), step_((b - a) / w_), rest_((b - a) % w_), c1_(a) {}

    // The width of a column, rounded down.
    Ms Step() const { return step_; }
    // The next column: [c0, c1).
    std::pair<Ms, Ms> Next() {
        const Ms c0 = c1_;
        carried_ += rest_;
        c1_ = c0 + step_ + (carried_ >= w_ ? 1 : 0);
        carried_ -= carried_ >= w_ ? w_ : 0;
        return {c0, c1_};
    }

private:
    const Ms w_;
    const Ms step_;
    const Ms rest_;
    Ms c1_;
    Ms carried_ = 0;  // rest * x mod w
};

// The source a column reads: the coarsest at most a column wide that holds its time, else the
// finest that does.
class History::Impl::SourceChoice {
public:
    SourceChoice(const Impl& h, Ms step) : h_(h), step_(step) {
        for (int k = 0; k < kLevels && Fits(LevelMs(k)); ++k) preferred_ = k;
    }

    // Fits a column: length * width <= span.
    bool Fits(Ms length) const { return length <= step_; }

    int Choose(Ms t) const {
        for (int k = preferred_; k >= 0; --k) {
            if (Covers(k, t)) return k;
        }
        if (Covers(kRaw, t)) return kRaw;
        for (int k = preferred_ + 1; k < kLevels; ++k) {
            if (Covers(k, t)) return k;
        }
        return kLevels - 1;
    }

    // The next time at which the choice can change: where some source's data begins.
    Ms NextChange(Ms t) const {
        Ms next = std::numeric_limits<Ms>::max();
        const Ms raw_from = h_.RawFrom();
        if (raw_from > t) next = std::min(next, raw_from);
        for (int k = 0; k < kLevels; ++k) {
            const Ms from = h_.LevelFrom(k);
            if (from > t) next = std::min(next, from);
        }
        return next;
    }

private:
    bool Covers(int source, Ms t) const {
        const Ms from = source == kRaw ? h_.RawFrom() : h_.LevelFrom(source);
        return from == kNever || from <= t;
    }

    const Impl& h_;
    const Ms step_;
    int preferred_ = kRaw;  // the source the span's zoom asks for
};

// The exact entries, each counted in the column that holds its time.
class History::Impl::RawCursor {
public:
    explicit RawCursor(const Impl& h) : h_(h) {}

    void Seek(Ms c0) {
        i_ = h_.raw.PartitionPoint(0, [&](const RawEntry& e) { return h_.TimeOf(e) < c0; });
        if (i_ > 0) {
            prev_reading_ = !IsGap(h_.raw[i_ - 1]);
            prev_last_ = HasLast(h_.raw[i_ - 1]);
        } else {
            prev_reading_ = h_.raw_dropped && h_.before_front_reading;
            prev_last_ = h_.raw_dropped && h_.before_front_last;
        }
    }

    // The entries before c1 into `col`.
    void Gather(Ms c1, Column& col) {
        const std::size_t n = h_.raw.size();
        for (; i_ < n; ++i_) {
            const RawEntry& e = h_.raw[i_];
            if (h_.TimeOf(e) >= c1) break;
            if (IsGap(e)) {
                prev_reading_ = false;
                continue;
            }
            const bool has_last = HasLast(e);
            Join(col.words.has, col.words.joined,
                 static_cast<std::uint8_t>(kAlwaysBit | (has_last ? kLastBit : 0)),
                 static_cast<std::uint8_t>((prev_reading_ ? kAlwaysBit : 0) |
                                           (prev_reading_ && prev_last_ ? kLastBit : 0)));
            const std::int16_t last_min = col.words.min[kLastPower];
            const std::int16_t last_max = col.words.max[kLastPower];
            Widen(col.words.min, col.words.max, e.words, e.words);
            if (!has_last) {  // its word holds nothing measured
                col.words.min[kLastPower] = last_min;
                col.words.max[kLastPower] = last_max;
            }
            prev_reading_ = true;
            prev_last_ = has_last;
        }
    }

private:
    const Impl& h_;
    std::size_t i_ = 0;
    // Whether the entry before the cursor was a reading (with kLastPower).
    bool prev_reading_ = false;
    bool prev_last_ = false;
};

// A level's buckets. A bucket counts at the middle of its readings when it fits a column, else
// over all of them.
class History::Impl::LevelCursor {
public:
    LevelCursor(const Impl& h, const SourceChoice& choice) : h_(h), choice_(choice), seq_(h, 0) {}

    void Seek(int level, Ms c0) {
        narrow_ = choice_.Fits(LevelMs(level) - 1);  // then all of the level's buckets fit
        seq_ = LevelSeq(h_, level);
        i_ = seq_.PartitionPoint([&](const Bucket& u) { return EndOf(u) < c0; });
        continuing_ = i_ < seq_.size && StartOf(seq_[i_]) < c0;
        std::tie(run_, run_left_) = seq_.Run(i_);
    }

    // The buckets that count before c1 into `col`.
    void Gather(Ms c1, Column& col) {
        while (run_left_ != 0) {
            const Bucket& u = *run_;
            if (StartOf(u) >= c1) break;
            col.Add(u, continuing_ ? u.has : u.joined);
            if (EndOf(u) >= c1) {
                continuing_ = true;
                break;
            }
            continuing_ = false;
            ++i_;
            ++run_;
            if (--run_left_ == 0) std::tie(run_, run_left_) = seq_.Run(i_);
        }
    }

private:
    Ms StartOf(const Bucket& u) const {
        return narrow_ || choice_.Fits(u.length) ? u.first + u.length / 2 : u.first;
    }
    Ms EndOf(const Bucket& u) const {
        return narrow_ || choice_.Fits(u.length) ? u.first + u.length / 2 : u.last();
    }

    const Impl& h_;
    const SourceChoice& choice_;
    LevelSeq seq_;
    std::size_t i_ = 0;
    // The bucket at the cursor has already been counted in the column before (it is wider).
    bool continuing_ = false;
    // The buckets from the cursor on that lie one after the other in memory.
    const Bucket* run_ = nullptr;
    std::size_t run_left_ = 0;
    bool narrow_ = true;
};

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
    ColumnEdges edges(a, b, width);
    const SourceChoice choice(*this, edges.Step());
    RawCursor raw_cursor(*this);
    LevelCursor level_cursor(*this, choice);
    int source = kRaw - 1;  // none yet
    Ms recheck = kNever;
    for (ColumnWords& column : out) {
        const auto [c0, c1] = edges.Next();
        if (c0 >= recheck) {
            const int chosen = choice.Choose(c0);
            recheck = choice.NextChange(c0);
            if (chosen != source) {
                source = chosen;
                source == kRaw ? raw_cursor.Seek(c0) : level_cursor.Seek(source, c0);
            }
        }
        col.Reset();
        source == kRaw ? raw_cursor.Gather(c1, col) : level_cursor.Gather(c1, col);
        column = col.words;
    }
}

}  // namespace core
