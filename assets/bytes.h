// bytes.h - little-endian readers for outside data.
//
// Records in the archive and in level files sit at any byte offset, so they are
// read field by field through these helpers, never by casting a pointer. The
// caller has checked that the bytes lie inside its buffer.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t read_u16le(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline int16_t read_i16le(const uint8_t *p) { return int16_t(read_u16le(p)); }
inline uint32_t read_u32le(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int32_t read_i32le(const uint8_t *p) { return int32_t(read_u32le(p)); }
inline float read_f32le(const uint8_t *p)
{
    uint32_t bits = read_u32le(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void write_u16le(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void write_u32le(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void write_f32le(uint8_t *p, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    write_u32le(p, bits);
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes,
// computed without overflow.
inline bool range_inside(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}
