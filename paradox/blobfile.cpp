/*
 * Reads blob values of a Paradox table from its .MB file with plain POSIX calls, deciphering them
 * with pxlib's routine when the table has a key. BlobFile::value looks at the last ten bytes of a
 * record's blob field and returns short values held in the record itself. Other values go to blob,
 * which gets the block head through block and reads either a single-blob block (type 2) or a block
 * of up to 64 small values (type 3). block keeps the last block read, so values that share a block
 * cost one read. read fetches whole 256-byte cipher chunks and trims them to the range asked for.
 */
#include "paradox/blobfile.h"
#include "paradox/paradox.h"
#include "paradox/pxdoc.h"
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvt::paradox {
namespace {
// Little-endian 32-bit value built byte by byte, so neither alignment nor the host's byte order
// matters.
quint32 le32(const char *p) {
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8 | quint32(uchar(p[2])) << 16 |
           quint32(uchar(p[3])) << 24;
}
int le16(const char *p) {
    return uchar(p[0]) | uchar(p[1]) << 8;
}
constexpr qint64 BlockSize = 4096;
// Encryption works on chunks of this size, each on its own whatever its place in the file.
constexpr qint64 CipherChunk = 256;
} // namespace

// Every failure closes the descriptor before throwing, since the destructor does not run for an
// object whose constructor throws.
BlobFile::BlobFile(const QString &path, unsigned long encryption) : m_path(path), m_encryption(encryption) {
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        // errno is saved here because close may overwrite it before the message is built.
        const int error = errno;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        throw Error(QStringLiteral("Cannot open the blob file '%1': %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    m_size = st.st_size;
    bool blobFile = false;
    try {
        // A blob file must be at least one block long and begin with a zero byte. The first block
        // is read through the cache, so a read error here is caught only to close the descriptor,
        // then passed on.
        blobFile = m_size >= BlockSize && block(0).at(0) == 0;
    } catch (const Error &) {
        ::close(m_fd);
        throw;
    }
    if (!blobFile) {
        ::close(m_fd);
        throw Error(QStringLiteral("'%1' is not a Paradox blob file").arg(path));
    }
}

BlobFile::~BlobFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

// Example with a 1000-byte file, offset 300 and size 100: start is 256, end 400 and readEnd 512,
// so 256 bytes are read from 256. Of those, min(512, 768) - 256 = 256 bytes are deciphered, and
// buffer bytes 44 to 143 are returned.
QByteArray BlobFile::read(qint64 offset, qint64 size) const {
    // Whole cipher chunks are read, so that each can be deciphered; a last part chunk is stored plain.
    const qint64 start = offset & ~(CipherChunk - 1);
    const qint64 end = qMin(m_size, offset + size);
    // An offset at or past the end of the file, or a size of 0 or less, gives an empty array.
    if (end <= offset)
        return QByteArray();
    // end is rounded up to the next chunk boundary but never past the end of the file.
    const qint64 readEnd = qMin(m_size, (end + CipherChunk - 1) & ~(CipherChunk - 1));
    QByteArray bytes(readEnd - start, Qt::Uninitialized);
    for (qint64 done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(start + done));
        // A call interrupted by a signal is retried. A read of 0 bytes means the file is shorter
        // than when it was measured.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error(QStringLiteral("Cannot read the blob file '%1': %2")
                            .arg(m_path, n < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                               : QStringLiteral("it ends early")));
        done += n;
    }
    // Only whole chunks are deciphered; the bytes past the file's last multiple of 256 stay as
    // read. Example: in a 1000-byte file the last 232 bytes are plain.
    const qint64 ciphered = qMin(readEnd, m_size & ~(CipherChunk - 1)) - start;
    if (m_encryption && ciphered > 0)
        px_decrypt_mb_block(reinterpret_cast<unsigned char *>(bytes.data()),
                            reinterpret_cast<unsigned char *>(bytes.data()), m_encryption,
                            (unsigned long)ciphered);
    return bytes.mid(offset - start, end - offset);
}

// The block is reread only when another offset is asked for, and the returned reference stays
// valid until then.
const QByteArray &BlobFile::block(qint64 offset) const {
    if (offset != m_blockOffset) {
        m_blockOffset = -1;
        m_block = read(offset, BlockSize);
        m_blockOffset = offset;
    }
    return m_block;
}

// leader is the part of the field before its ten-byte tail. A non-graphic value no longer than
// leader is stored from the field's first byte; for example, length 20 gives a 10-byte leader, so
// a 7-byte memo is field[0..6]. Otherwise the low byte of the tail's first word is the index
// within the block, and the rest is the block's offset.
QByteArray BlobFile::value(const BlobFile *file, const char *field, int length, bool graphic) {
    const int leader = length - 10;
    const char *ptr = field + leader;
    const quint32 offsetIndex = le32(ptr);
    const quint32 size = le32(ptr + 4);
    if (size == 0)
        return QByteArray();
    if (!graphic && size <= quint32(leader))
        return QByteArray(field, int(size)); // held in the record itself
    // With no blob file open, a value that lies in it is an error rather than an empty value.
    if (!file)
        throw Error(QStringLiteral("a blob value lies in the blob file (.MB), which is missing"));
    return file->blob(offsetIndex & 0xffffff00u, int(offsetIndex & 0xff), size, graphic);
}

QByteArray BlobFile::blob(quint32 offset, int index, quint32 size, bool graphic) const {
    auto bad = [&](const QString &why) {
        return Error(QStringLiteral("blob file '%1': %2 (block at %3)").arg(m_path, why).arg(offset));
    };
    // Offset 0 is refused, and the 12 bytes from the offset must lie inside the file.
    if (offset == 0 || offset + 12 > quint64(m_size))
        throw bad(QStringLiteral("a blob points outside the file"));
    const QByteArray &head = block(offset);
    const int type = uchar(head[0]);
    // Single-blob block: bytes 1 and 2 count the 4 KiB blocks it spans, and bytes 3 to 6 hold its
    // size. Its data follows a 9-byte head, or a 17-byte head for a graphic, whose size includes
    // the 8 extra bytes.
    if (type == 2) {
        if (index != 0xff)
            throw bad(QStringLiteral("a single-blob block is addressed with an index"));
        const int headSize = graphic ? 17 : 9;
        const quint32 stored = le32(head.constData() + 3);
        const qint64 chunks = le16(head.constData() + 1);
        if (stored != size)
            throw bad(
                QStringLiteral("the blob's size (%1) differs from its record's (%2)").arg(stored).arg(size));
        const quint32 n = graphic ? size - 8 : size;
        if (graphic && size < 8)
            throw bad(QStringLiteral("a graphic blob is too short"));
        // The data must lie in the file and inside the blocks the head counts. Example: a memo in
        // a one-block blob holds at most 4096 - 9 = 4087 bytes.
        if (quint64(offset) + headSize + n > quint64(m_size) || headSize + n > chunks * BlockSize)
            throw bad(QStringLiteral("the blob runs past its block"));
        // Only this value's bytes are read: at most the block's chunks, never the whole file.
        return read(qint64(offset) + headSize, n);
    }
    // A block of up to 64 values has a 12-byte head, then one 5-byte entry per index. Byte 0 of an
    // entry is the start in 16-byte units, byte 1 is the length in 16-byte units rounded up, and
    // byte 4 is the bytes used in the last unit. Example: 3 and 5 give (3 - 1) * 16 + 5 = 37
    // bytes.
    if (type == 3) {
        if (index >= 64)
            throw bad(QStringLiteral("blob index %1 out of range").arg(index));
        // The cached block is shorter at the end of the file, so it must still hold the whole
        // entry table.
        if (head.size() < 12 + 64 * 5)
            throw bad(QStringLiteral("the blob runs past its block"));
        const char *p = head.constData() + 12 + index * 5;
        const int start = uchar(p[0]) * 16;
        const quint32 stored = quint32(uchar(p[1]) - 1) * 16 + uchar(p[4]);
        if (uchar(p[1]) == 0 || stored != size)
            throw bad(QStringLiteral("the blob's size differs from its record's (%1)").arg(size));
        // A value may not overlap the entry table and must end inside the cached block.
        if (start < 12 + 64 * 5 || start + qint64(size) > head.size())
            throw bad(QStringLiteral("the blob runs past its block"));
        return head.mid(start, int(size));
    }
    throw bad(QStringLiteral("block type %1 holds no blob").arg(type));
}

} // namespace kvt::paradox
