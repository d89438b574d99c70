// SPDX-License-Identifier: MIT
// A fixed number of the newest values, the oldest overwritten: the one ring
// of the signal path (seconds of samples kept for a late start, a running
// mean's span, a look-ahead window). The storage is rounded up to a power
// of two, so that an index wraps with a mask: rings are read once or more
// per value on the hot path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tolvane::dsp {

template <typename T> class Ring {
  public:
    Ring() = default;
    // Empty, room for `capacity` values.
    explicit Ring(std::size_t capacity)
        : items_(Storage(capacity)), capacity_(capacity), mask_(items_.empty() ? 0 : items_.size() - 1) {}
    // Full: `capacity` copies of `fill` (a running mean's span that starts
    // in silence).
    Ring(std::size_t capacity, const T &fill) : Ring(capacity) {
        for (std::size_t i = 0; i < capacity; ++i) {
            Push(fill);
        }
    }

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Adds the newest value; when full, the oldest goes.
    void Push(const T &value) {
        if (capacity_ == 0) {
            return; // released
        }
        items_[next_ & Mask()] = value;
        ++next_;
        size_ += size_ < capacity_ ? 1 : 0;
    }
    // The same for a ring that is full (made with a fill) and stays so: the
    // oldest is overwritten with no count kept, for a ring pushed on every
    // value of the hot path.
    void PushFull(const T &value) {
        items_[next_ & Mask()] = value;
        ++next_;
    }
    // Many at once, copied in at most two runs; of more than the capacity
    // only the newest are kept.
    void Push(const T *values, std::size_t count) {
        if (capacity_ == 0) {
            return; // released
        }
        size_ = std::min(capacity_, size_ + count);
        if (count > capacity_) {
            next_ += count - capacity_;
            values += count - capacity_;
            count = capacity_;
        }
        const std::size_t start = next_ & Mask();
        const std::size_t first = std::min(count, items_.size() - start);
        std::copy(values, values + first, items_.data() + start);
        std::copy(values + first, values + count, items_.data());
        next_ += count;
    }
    // Takes away the newest value, or the oldest; not on an empty ring.
    void PopNewest() {
        --next_;
        --size_;
    }
    void PopOldest() { --size_; }

    // The value `age` steps before the newest (0: the newest); `age` below size().
    const T &Newest(std::size_t age = 0) const { return items_[(next_ - 1 - age) & Mask()]; }
    T &Newest(std::size_t age = 0) { return items_[(next_ - 1 - age) & Mask()]; }
    const T &Oldest() const { return Newest(size_ - 1); }

    // Hands what is held to `take(const T *, std::size_t)`, oldest first, in
    // at most two runs.
    template <typename Take> void ForEachRun(Take &&take) const {
        if (size_ == 0) {
            return;
        }
        const std::size_t start = (next_ - size_) & Mask();
        const std::size_t first = std::min(size_, items_.size() - start);
        take(items_.data() + start, first);
        if (first < size_) {
            take(items_.data(), size_ - first);
        }
    }

    // Empty, the room kept.
    void Clear() {
        next_ = 0;
        size_ = 0;
    }
    // Empty with no room: the memory goes back.
    void Release() {
        items_.clear();
        items_.shrink_to_fit();
        capacity_ = 0;
        mask_ = 0;
        Clear();
    }

  private:
    static std::size_t Storage(std::size_t capacity) {
        std::size_t storage = capacity > 0 ? 1 : 0;
        while (storage < capacity) {
            storage *= 2;
        }
        return storage;
    }
    std::size_t Mask() const { return mask_; }

    std::vector<T> items_;
    std::size_t capacity_ = 0;
    // The storage's size less one, kept: worked out from the vector on each
    // access it costs a division where T is not a power of two bytes long.
    std::size_t mask_ = 0;
    std::size_t next_ = 0; // values pushed, less those popped at the newest end
    std::size_t size_ = 0;
};

} // namespace tolvane::dsp
