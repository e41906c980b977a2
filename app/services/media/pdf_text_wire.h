#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>
#include <cstring>
#include <optional>

// The conversation between the app and its PDF text helper program (nestova-pdf-text) over the
// helper's standard input and output. Integers are 32 bits, little-endian.
//   app -> helper: the document (its byte count, then its bytes), then page requests (a 0-based
//                  page index each). Closing the helper's input ends it.
//   helper -> app: the page count (-1 when the document cannot be opened), then one answer per
//                  request, in the order asked: the page index, the text's length in UTF-16 units
//                  (-1 when the page's text cannot be read), then the text's UTF-16 units.
// Header-only: the helper program shares it without linking the app.
namespace nestova::pdf_text_wire {

// Longer answers are taken for a broken helper, not for a page.
inline constexpr qint32 kMaxTextUnits = 16 * 1024 * 1024;

inline void appendInt(QByteArray &out, qint32 value)
{
    const qint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), sizeof le);
}

inline QByteArray encodeDocument(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(4 + bytes.size());
    appendInt(out, qint32(bytes.size()));
    out.append(bytes);
    return out;
}

inline QByteArray encodeInt(qint32 value)
{
    QByteArray out;
    appendInt(out, value);
    return out;
}

inline QByteArray encodeAnswer(qint32 page, const std::optional<QString> &text)
{
    QByteArray out;
    appendInt(out, page);
    if (!text) {
        appendInt(out, -1);
        return out;
    }
    appendInt(out, qint32(text->size()));
    QByteArray units(text->size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text->utf16(), text->size(), units.data());
    out.append(units);
    return out;
}

struct Answer {
    qint32 page = 0;
    std::optional<QString> text;
};

// Reads the helper's output as it arrives, in pieces of any size.
class AnswerReader {
public:
    void append(const QByteArray &bytes) { m_buffer.append(bytes); }

    // The page count, once its four bytes are in.
    std::optional<qint32> takePageCount()
    {
        if (available() < 4)
            return std::nullopt;
        return takeInt();
    }

    // The next whole answer; none while it is still incomplete. Sets `broken` when the output
    // cannot be an answer.
    std::optional<Answer> takeAnswer()
    {
        if (available() < 8)
            return std::nullopt;
        const qint32 page = peekInt(0);
        const qint32 units = peekInt(4);
        if (page < 0 || units < -1 || units > kMaxTextUnits) {
            m_broken = true;
            return std::nullopt;
        }
        const qsizetype textBytes = units > 0 ? qsizetype(units) * 2 : 0;
        if (available() < 8 + textBytes)
            return std::nullopt;
        m_read += 8;
        Answer answer;
        answer.page = page;
        if (units >= 0) {
            QString text(units, Qt::Uninitialized);
            qFromLittleEndian<char16_t>(m_buffer.constData() + m_read, units, text.data());
            answer.text = std::move(text);
            m_read += textBytes;
        }
        compact();
        return answer;
    }

    bool broken() const { return m_broken; }

private:
    qsizetype available() const { return m_buffer.size() - m_read; }
    qint32 peekInt(qsizetype offset) const
    {
        qint32 le = 0;
        std::memcpy(&le, m_buffer.constData() + m_read + offset, sizeof le);
        return qFromLittleEndian(le);
    }
    qint32 takeInt()
    {
        const qint32 value = peekInt(0);
        m_read += 4;
        compact();
        return value;
    }
    // Drops what was read once it is most of the buffer, so reading stays linear.
    void compact()
    {
        if (m_read > 0 && m_read * 2 >= m_buffer.size()) {
            m_buffer.remove(0, m_read);
            m_read = 0;
        }
    }

    QByteArray m_buffer;
    qsizetype m_read = 0;
    bool m_broken = false;
};

} // namespace nestova::pdf_text_wire
