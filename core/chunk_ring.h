// SPDX-License-Identifier: MIT
// A bounded ring buffer that grows in chunks, for histories that keep the newest of a long run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace core {

// A ring of at most max_chunks * kChunk values that drops its oldest when full. Storage comes in
// chunks as it fills, so memory follows the run, never overshoots by more than a chunk, and is
// never copied to grow.
template <class T, std::size_t kChunk>
class ChunkRing {
public:
    explicit ChunkRing(std::size_t max_chunks)
        : chunks_(max_chunks), capacity_(max_chunks * kChunk) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool full() const { return size_ == capacity_; }
    // i = 0 is the oldest.
    const T& operator[](std::size_t i) const { return Slot(Physical(i)); }
    T& operator[](std::size_t i) { return Slot(Physical(i)); }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }
    T& back() { return (*this)[size_ - 1]; }

    void push_back(const T& value) {
        if (full()) {
            Slot(head_) = value;
            head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
            return;
        }
        const std::size_t p = Physical(size_);
        auto& chunk = chunks_[p / kChunk];
        if (!chunk) chunk.reset(new T[kChunk]);
        chunk[p % kChunk] = value;
        ++size_;
    }
    void pop_front() {
        head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
        --size_;
    }

    // Element i and how many follow it contiguously in memory (it included).
    std::pair<const T*, std::size_t> Run(std::size_t i) const {
        const std::size_t p = Physical(i);
        return {&Slot(p), std::min(kChunk - p % kChunk, size_ - i)};
    }

    std::size_t Bytes() const {
        std::size_t bytes = chunks_.capacity() * sizeof(chunks_[0]);
        for (const auto& chunk : chunks_) bytes += chunk ? kChunk * sizeof(T) : 0;
        return bytes;
    }
    static constexpr std::size_t MaxBytes(std::size_t max_chunks) {
        return max_chunks * (sizeof(std::unique_ptr<T[]>) + kChunk * sizeof(T));
    }

    // The first i in [from, size()) for which below(element i) is false; below must be true
    // for a prefix of the elements only.
    template <class Below>
    std::size_t PartitionPoint(std::size_t from, Below below) const {
        std::size_t lo = from;
        std::size_t hi = size_;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (below((*this)[mid])) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }

private:
    std::size_t Physical(std::size_t i) const {
        const std::size_t p = head_ + i;
        return p >= capacity_ ? p - capacity_ : p;
    }
    T& Slot(std::size_t p) { return chunks_[p / kChunk][p % kChunk]; }
    const T& Slot(std::size_t p) const { return chunks_[p / kChunk][p % kChunk]; }

    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t capacity_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace core
