// SPDX-License-Identifier: MIT
// A fixed number of the newest values, the oldest overwritten: the one ring
// of the signal path (seconds of samples kept for a late start, a running
// mean's span, a look-ahead window).
#pragma once

#include <cstddef>
#include <vector>

namespace tolvane::dsp {

template <typename T> class Ring {
  public:
    Ring() = default;
    // Empty, room for `capacity` values.
    explicit Ring(std::size_t capacity) : items_(capacity) {}
    // Full: `capacity` copies of `fill` (a running mean's span that starts
    // in silence).
    Ring(std::size_t capacity, const T &fill) : items_(capacity, fill), size_(capacity) {}

    std::size_t capacity() const { return items_.size(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Adds the newest value; when full, the oldest goes.
    void Push(const T &value) {
        if (items_.empty()) {
            return; // released
        }
        items_[next_] = value;
        next_ = next_ + 1 == items_.size() ? 0 : next_ + 1;
        size_ += size_ < items_.size() ? 1 : 0;
    }
    void Push(const T *values, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Push(values[i]);
        }
    }
    // Takes away the newest value, or the oldest; not on an empty ring.
    void PopNewest() {
        next_ = next_ == 0 ? items_.size() - 1 : next_ - 1;
        --size_;
    }
    void PopOldest() { --size_; }

    // The value `age` steps before the newest (0: the newest); `age` below size().
    const T &Newest(std::size_t age = 0) const { return items_[Index(age)]; }
    T &Newest(std::size_t age = 0) { return items_[Index(age)]; }
    const T &Oldest() const { return Newest(size_ - 1); }

    // Hands what is held to `take(const T *, std::size_t)`, oldest first, in
    // at most two runs.
    template <typename Take> void ForEachRun(Take &&take) const {
        if (size_ == 0) {
            return;
        }
        const std::size_t start = Index(size_ - 1);
        if (start + size_ <= items_.size()) {
            take(items_.data() + start, size_);
            return;
        }
        take(items_.data() + start, items_.size() - start);
        take(items_.data(), size_ - (items_.size() - start));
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
        Clear();
    }

  private:
    std::size_t Index(std::size_t age) const {
        return next_ > age ? next_ - 1 - age : next_ + items_.size() - 1 - age;
    }

    std::vector<T> items_;
    std::size_t next_ = 0; // where the next value goes
    std::size_t size_ = 0;
};

} // namespace tolvane::dsp
