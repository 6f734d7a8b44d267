// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/find_bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Searches pieces of bytes as if they were one contiguous string. Bytes records the logical offset
// at which each piece starts, and FindInPieces splits the possible match starts at `from`,
// scanning one range and then the other so that the search wraps. Each scan looks for the needle's
// first byte inside one piece and leaves the full comparison, which may run into later pieces, to
// MatchAt. Bytes refers to the caller's vector without copying it, so it must not outlive that
// vector.
class Bytes {
  public:
    explicit Bytes(const std::vector<std::string_view>& pieces) : pieces_(pieces) {
        starts_.reserve(pieces.size() + 1);
        size_t at = 0;
        for (const auto& p : pieces) {
            starts_.push_back(at);
            at += p.size();
        }
        size_ = at;
        // The closing entry is the total size: pieces of 3 and 4 bytes give 0, 3, 7.
        starts_.push_back(at);
    }
    size_t Size() const { return size_; }
    size_t PieceOf(size_t p) const {
        // Needs p below Size(). An empty piece repeats a start, and the last of the equal ones
        // wins: with 0, 3, 3, 7, p = 3 gives piece 2, which holds the byte.
        return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), p) -
                                   starts_.begin()) -
               1;
    }
    char At(size_t p) const {
        const size_t i = PieceOf(p);
        return pieces_[i][p - starts_[i]];
    }
    // True when `needle` starts at `p`; the piece of `p` is `i`.
    bool MatchAt(size_t p, size_t i, std::string_view needle) const {
        const std::string_view& piece = pieces_[i];
        const size_t off = p - starts_[i];
        const size_t here = std::min(needle.size(), piece.size() - off);
        if (std::memcmp(piece.data() + off, needle.data(), here) != 0) {
            return false;
        }
        // The rest lies in later pieces. At stays in range because callers pass only starts where
        // the whole needle fits.
        for (size_t k = here; k < needle.size(); ++k) {
            if (At(p + k) != needle[k]) {
                return false;
            }
        }
        return true;
    }
    // Forward: the first match starting in [a, b).
    int64_t Forward(size_t a, size_t b, std::string_view needle) const {
        size_t p = a;
        while (p < b) {
            const size_t i = PieceOf(p);
            const std::string_view& piece = pieces_[i];
            const size_t off = p - starts_[i];
            // Never zero, since PieceOf skips empty pieces, so the loop advances.
            const size_t n = std::min(piece.size() - off, b - p);
            const char* q = piece.data() + off;
            const void* hit = std::memchr(q, needle[0], n);
            if (hit == nullptr) {
                p += n;
                continue;
            }
            const size_t at = p + static_cast<size_t>(static_cast<const char*>(hit) - q);
            if (MatchAt(at, i, needle)) {
                return static_cast<int64_t>(at);
            }
            p = at + 1;
        }
        return -1;
    }
    // Backward: the last match starting in [a, b).
    int64_t Backward(size_t a, size_t b, std::string_view needle) const {
        size_t p = b;
        while (p > a) {
            // p is an exclusive end, so the byte before it selects the piece.
            const size_t i = PieceOf(p - 1);
            const std::string_view& piece = pieces_[i];
            const size_t lo = std::max(a, starts_[i]);
            const char* base = piece.data();
            const char* first = base + (lo - starts_[i]);
            const char* q = base + (p - starts_[i]);
            while (q > first && q[-1] != needle[0]) {
                --q;
            }
            if (q == first) {
                p = lo;
                continue;
            }
            const size_t at = starts_[i] + static_cast<size_t>(q - 1 - base);
            if (MatchAt(at, i, needle)) {
                return static_cast<int64_t>(at);
            }
            // Excludes the failed candidate but keeps overlapping earlier starts.
            p = at;
        }
        return -1;
    }

  private:
    const std::vector<std::string_view>& pieces_;
    std::vector<size_t> starts_;
    size_t size_ = 0;
};

}  // namespace

int64_t FindInPieces(const std::vector<std::string_view>& pieces, std::string_view needle,
                     size_t from, bool backward) {
    const Bytes bytes(pieces);
    // The scans read needle[0], and the unsigned subtraction below would wrap for a needle longer
    // than the data.
    if (needle.empty() || bytes.Size() < needle.size()) {
        return -1;
    }
    const size_t last = bytes.Size() - needle.size() + 1;  // starts lie in [0, last)
    // With 10 bytes and a needle of 3, last is 8, so a `from` of 9 becomes 8.
    from = std::min(from, last);
    int64_t at = backward ? bytes.Backward(0, from, needle) : bytes.Forward(from, last, needle);
    if (at < 0) {
        at = backward ? bytes.Backward(from, last, needle) : bytes.Forward(0, from, needle);
    }
    return at;
}
