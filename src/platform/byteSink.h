// Where bytes go one after the other, for output that may not be a file:
// standard output, a pipe, a buffer.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace platform {

class TByteSink {
public:
    virtual ~TByteSink() = default;
    // Writes all count bytes after those written before, or raises EAppError
    // with the reason.
    virtual void write(const void* data, std::int64_t count) = 0;

    // A sink with a plain file behind it may also take bytes at chosen
    // places, so that several threads can write at once. placedWrites() says
    // whether it does. writeAt() then puts count bytes at offset, counted from
    // where the next write() would go (safe to call from several threads at
    // once); skip(count) moves that place past count bytes written so, and
    // later write() calls follow them. Both raise EAppError like write(); the
    // defaults are for sinks without placed writes, where they must not be
    // called.
    virtual bool placedWrites() const { return false; }
    virtual void writeAt(std::int64_t, const void*, std::int64_t) {
        throw std::logic_error("TByteSink: no placed writes");
    }
    virtual void skip(std::int64_t) { throw std::logic_error("TByteSink: no placed writes"); }
};

} // namespace platform
