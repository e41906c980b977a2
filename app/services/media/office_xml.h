#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <pugixml.hpp>

namespace nestova {

// XML parsing shared by the office readers and the word renderer: UTF-8 in, no DTDs and no
// entities beyond the predefined ones (pugixml never expands others), whitespace-only text kept.
struct OfficeXml {
    enum class Utf8 { Replace, Strict };

    // Deeper elements fail the parse with the package limit failure: real documents nest far
    // less, and the readers' work grows with depth.
    static constexpr int kMaxDepth = 256;

    static bool isValidUtf8(const char *data, qsizetype size);

    // Parses `bytes` as UTF-8; malformed sequences become U+FFFD, or fail when `utf8` is Strict.
    // Not well-formed XML fails with the parser's own description; nesting past kMaxDepth fails
    // with the package limit failure.
    static std::unique_ptr<pugi::xml_document> parse(QByteArray bytes, Utf8 utf8 = Utf8::Replace);

    // The part of a qualified name after its prefix.
    static const char *localName(const char *name);
    static bool hasLocalName(const pugi::xml_node &node, const char *name);

    // Visits every node below `root` in document order, without recursion (parts can nest
    // deeper than the stack). `visit` returns false to stop the walk.
    template<class Visit>
    static void walk(const pugi::xml_node &root, Visit &&visit)
    {
        pugi::xml_node node = root.first_child();
        while (node) {
            if (!visit(node))
                return;
            if (pugi::xml_node child = node.first_child()) {
                node = child;
                continue;
            }
            while (node && node != root && !node.next_sibling())
                node = node.parent();
            if (!node || node == root)
                return;
            node = node.next_sibling();
        }
    }

    // The first element below `root` with the local name, or a null node.
    static pugi::xml_node firstElement(const pugi::xml_node &root, const char *name);

    // All text and CDATA below `node`, in document order.
    static void appendText(const pugi::xml_node &node, QByteArray &out);
    static QString text(const pugi::xml_node &node);
    // The concatenated text of every element below `node` with the local name, such as all
    // "t" elements of a paragraph.
    static QString textOf(const pugi::xml_node &node, const char *localName);
};

} // namespace nestova
