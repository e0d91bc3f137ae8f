#include "engine/sqlitestoredigest.h"
#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace kvt::sqlitedigest {

namespace {

/// A bijective 64-bit mix (the finaliser of MurmurHash3).
std::uint64_t mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

/// Each word goes through the mix with the state before it. The mix being a bijection, two rows
/// that differ in one word always differ in their digest; more changes collide by chance alone.
struct Digest {
    std::uint64_t state = 0x6a09e667f3bcc908ULL;
    void add(std::uint64_t word) { state = mix(state ^ word); }
    void addBytes(const unsigned char *p, int n) {
        for (; n >= 8; p += 8, n -= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            add(w);
        }
        if (n > 0) {
            std::uint64_t w = 0;
            std::memcpy(&w, p, size_t(n));
            add(w);
        }
    }
};

void rowDigest(sqlite3_context *context, int argc, sqlite3_value **argv) {
    Digest d;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        switch (type) {
        case SQLITE_INTEGER:
            d.add(std::uint64_t(type));
            d.add(std::uint64_t(sqlite3_value_int64(argv[i])));
            break;
        case SQLITE_FLOAT: {
            const double v = sqlite3_value_double(argv[i]);
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            d.add(std::uint64_t(type));
            d.add(bits);
            break;
        }
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
            // The stored bytes as they are; the length first keeps "ab"+"c" apart from "a"+"bc".
            const auto *p = static_cast<const unsigned char *>(sqlite3_value_blob(argv[i]));
            const int n = sqlite3_value_bytes(argv[i]);
            d.add(std::uint64_t(type) | std::uint64_t(n) << 8);
            d.addBytes(p, n);
            break;
        }
        default:
            d.add(std::uint64_t(type));
        }
    }
    sqlite3_result_int64(context, sqlite3_int64(d.state));
}

} // namespace

bool install(sqlite3 *db) {
    return sqlite3_create_function_v2(db, FunctionName, -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      rowDigest, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace kvt::sqlitedigest
