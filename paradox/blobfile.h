#pragma once
// Internal: the blocks of a .MB blob file, read here rather than through pxlib, whose blob file
// opening overruns a stack buffer.
#include <QByteArray>
#include <QString>

namespace kvt::paradox {

/// An open blob file. Only the blocks that records point at are read (a blob file may be far larger
/// than the values it holds, or sparse), so memory stays bounded by the values read.
class BlobFile {
public:
    /// Opens the file and checks its first block; throws Error naming it.
    /// encryption: the table's key; blocks are deciphered as they are read when it is not 0.
    BlobFile(const QString &path, unsigned long encryption);
    ~BlobFile();
    BlobFile(const BlobFile &) = delete;
    BlobFile &operator=(const BlobFile &) = delete;

    /// The value of a blob field of the given length in a record; null QByteArray when empty.
    /// graphic: the block header of a graphic is 8 bytes longer. Throws Error (the caller adds the record).
    static QByteArray value(const BlobFile *file, const char *field, int length, bool graphic);

    const QString &path() const { return m_path; }

private:
    QByteArray blob(quint32 offset, int index, quint32 size, bool graphic) const;
    /// Up to size bytes from offset, deciphered; fewer where the file ends. Throws Error on a read error.
    QByteArray read(qint64 offset, qint64 size) const;
    /// The 4 KiB block at offset (shorter at the end of the file), kept for the next value in it.
    const QByteArray &block(qint64 offset) const;

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    unsigned long m_encryption = 0;
    mutable qint64 m_blockOffset = -1;
    mutable QByteArray m_block;
};

} // namespace kvt::paradox
