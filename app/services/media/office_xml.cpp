/*
 * Turns the bytes of a document part into a pugixml tree and gets elements and text out of it.
 * Input passes a UTF-8 check first, then the parser, then a depth check, so a caller never
 * receives a tree nested past the limit. The lookups share the walk template and compare names
 * without their prefix, so the prefix a file chose does not matter.
 */
#include "app/services/media/office_xml.h"

#include <cstring>

#include "app/services/media/office_package.h"
#include "app/utils/failures.h"

namespace nestova {

bool OfficeXml::isValidUtf8(const char *data, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const auto *end = p + size;
    while (p < end) {
        // Plain ASCII in word-sized steps: most of an office part.
        while (end - p >= 8) {
            // The mask picks the top bit of each of the eight bytes, which is clear in ASCII. One
            // set bit sends the whole group to the bytewise code below. The memcpy allows an
            // unaligned p.
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        // The fast loop can consume everything, as with 16 ASCII bytes, and *p would then lie past
        // the end.
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80, high = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // Only the second byte has a narrowed range. E0 9F BF would spell U+07FF, which fits
            // in two bytes, so after E0 it must be at least A0.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the data is refused before its later bytes are read.
        if (end - p < length)
            return false;
        if (p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        }
        p += length;
    }
    return true;
}

std::unique_ptr<pugi::xml_document> OfficeXml::parse(QByteArray bytes, Utf8 utf8)
{
    if (!isValidUtf8(bytes.constData(), bytes.size())) {
        if (utf8 == Utf8::Strict)
            throw FormatException(QStringLiteral("Invalid UTF-8 in a document part."));
        // The round trip through QString puts U+FFFD where bytes were malformed, so the parser
        // gets valid UTF-8.
        bytes = QString::fromUtf8(bytes).toUtf8();
    }
    auto doc = std::make_unique<pugi::xml_document>();
    // load_buffer parses a copy, so the tree does not depend on bytes after the return.
    const pugi::xml_parse_result result = doc->load_buffer(bytes.constData(), size_t(bytes.size()),
                                                           pugi::parse_default | pugi::parse_ws_pcdata,
                                                           pugi::encoding_utf8);
    if (!result) {
        throw FormatException(QStringLiteral("XML parse error: %1 at offset %2.")
                                  .arg(QString::fromUtf8(result.description()))
                                  .arg(qint64(result.offset)));
    }
    // Walks the tree without recursion. The top-level node has depth 0 and text nodes count as
    // levels too, so a chain of 257 nodes passes and the 258th fails.
    int depth = 0;
    pugi::xml_node node = doc->first_child();
    while (node) {
        if (pugi::xml_node child = node.first_child()) {
            if (++depth > kMaxDepth)
                throw OfficePackage::LimitExceeded();
            node = child;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node)
            node = node.next_sibling();
    }
    return doc;
}

const char *OfficeXml::localName(const char *name)
{
    // Returns a pointer into the given string, not a copy: "w:t" gives its last character, "t".
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool OfficeXml::hasLocalName(const pugi::xml_node &node, const char *name)
{
    // Processing instructions have names as well, so the type is tested first.
    return node.type() == pugi::node_element && std::strcmp(localName(node.name()), name) == 0;
}

pugi::xml_node OfficeXml::firstElement(const pugi::xml_node &root, const char *name)
{
    pugi::xml_node found;
    walk(root, [&](const pugi::xml_node &node) {
        if (hasLocalName(node, name)) {
            // Returning false ends the walk at the first match; without a match, found stays a
            // null node.
            found = node;
            return false;
        }
        return true;
    });
    return found;
}

void OfficeXml::appendText(const pugi::xml_node &node, QByteArray &out)
{
    walk(node, [&](const pugi::xml_node &child) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        return true;
    });
}

QString OfficeXml::text(const pugi::xml_node &node)
{
    QByteArray out;
    appendText(node, out);
    return QString::fromUtf8(out);
}

QString OfficeXml::textOf(const pugi::xml_node &node, const char *localName)
{
    QByteArray out;
    walk(node, [&](const pugi::xml_node &child) {
        if (hasLocalName(child, localName))
            appendText(child, out);
        return true;
    });
    return QString::fromUtf8(out);
}

} // namespace nestova
