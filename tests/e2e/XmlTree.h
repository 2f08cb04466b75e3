// A small, strict reader of well-formed XML for the tests of the SVG output: elements,
// attributes in single or double quotes, character data with the five named entities and
// numeric references, comments and the XML declaration. Anything else is a failure with the
// offset where it was found.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::test {

// Turns XML text into a tree of owned elements that tests can search by name and class. XmlReader
// makes one recursive-descent pass, moving a single offset forward through the text, and each
// nested element is read by a recursive call that hands its finished node to the parent. The first
// failure sets the error with the current offset and comes back as a null pointer through every
// level, so no partial tree is returned. Searches give raw pointers into the tree, valid only
// while the root is alive.
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text; ///< all character data directly inside, references resolved
  // The order between text and children is not kept: "a<b/>c" gives the text "ac" and one child b.
  std::vector<std::unique_ptr<XmlElement>> children;

  // A missing attribute and an empty one both give "".
  std::string attribute(const std::string& key) const {
    auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
  }

  /// Every element below this one (at any depth) with this name, in document order; with
  /// `className`, only those whose class attribute is that.
  std::vector<const XmlElement*> findAll(std::string_view wanted,
                                         std::string_view className = {}) const {
    std::vector<const XmlElement*> found;
    collect(wanted, className, found);
    return found;
  }

private:
  // Adds a child before descending into it, which gives document order, and descends into matches
  // too, so nested ones are found. The class is compared as a whole: "a" does not find class="a
  // b".
  void collect(std::string_view wanted, std::string_view className,
               std::vector<const XmlElement*>& found) const {
    for (const auto& child : children) {
      if (child->name == wanted && (className.empty() || child->attribute("class") == className)) {
        found.push_back(child.get());
      }
      child->collect(wanted, className, found);
    }
  }
};

// Reads one document once: the offset is not reset between calls. The text is only viewed, so its
// owner must outlive the reader.
class XmlReader {
public:
  explicit XmlReader(std::string_view text) : text_(text) {}

  /// The root element, or nullptr with `error` set.
  std::unique_ptr<XmlElement> read(std::string& error) {
    // The declaration is recognised at offset 0 only; after a leading space it would fail as an
    // element without a name.
    if (text_.starts_with("<?xml")) {
      std::size_t end = text_.find("?>");
      if (end == std::string_view::npos) {
        return fail(error, "unterminated declaration");
      }
      at_ = end + 2;
    }
    skipMisc();
    auto root = element(error);
    if (!root) {
      return nullptr;
    }
    skipMisc();
    if (at_ != text_.size()) {
      return fail(error, "content after the root element");
    }
    return root;
  }

private:
  // A colon counts as a name character, so "xlink:href" is one plain key with no namespace
  // handling.
  static bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
  }

  // Reports the offset as it stands, so callers fail before moving past the faulty part.
  std::unique_ptr<XmlElement> fail(std::string& error, const std::string& what) {
    error = what + " at offset " + std::to_string(at_);
    return nullptr;
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  void skipMisc() {
    for (;;) {
      skipSpace();
      if (text_.substr(at_).starts_with("<!--")) {
        std::size_t end = text_.find("-->", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 3;
        continue;
      }
      return;
    }
  }

  std::string name() {
    std::size_t start = at_;
    while (at_ < text_.size() && isNameChar(text_[at_])) {
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  // Resolves the references of character data or an attribute value; false on a bare "&" or
  // "<", or an unknown entity.
  bool resolve(std::string_view raw, std::string& out) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '<') {
        return false;
      }
      if (raw[i] != '&') {
        out += raw[i];
        continue;
      }
      std::size_t end = raw.find(';', i);
      if (end == std::string_view::npos) {
        return false;
      }
      std::string_view entity = raw.substr(i + 1, end - i - 1);
      static const std::map<std::string_view, char> named = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      if (auto found = named.find(entity); found != named.end()) {
        out += found->second;
      } else if (entity.size() > 1 && entity[0] == '#') {
        out += '?'; // a numeric reference: its value does not matter to these tests
      } else {
        return false;
      }
      // Continues after the semicolon: in "a&amp;b" i goes from 1 to 5, and the loop's increment
      // then reaches b.
      i = end;
    }
    return true;
  }

  // Expects the offset on "<" and leaves it just after the element's end.
  std::unique_ptr<XmlElement> element(std::string& error) {
    if (at_ >= text_.size() || text_[at_] != '<') {
      return fail(error, "expected an element");
    }
    ++at_;
    auto node = std::make_unique<XmlElement>();
    node->name = name();
    if (node->name.empty()) {
      return fail(error, "element without a name");
    }
    for (;;) {
      skipSpace();
      if (text_.substr(at_).starts_with("/>")) {
        at_ += 2;
        return node;
      }
      if (at_ < text_.size() && text_[at_] == '>') {
        ++at_;
        break;
      }
      // A stray "/" or the end of the text gives an empty name here, which ends the loop with a
      // failure.
      std::string key = name();
      if (key.empty()) {
        return fail(error, "bad attribute in <" + node->name + ">");
      }
      skipSpace();
      if (at_ >= text_.size() || text_[at_] != '=') {
        return fail(error, "attribute " + key + " without a value");
      }
      ++at_;
      skipSpace();
      // At the end of the text the '\0' stands for no quote, so the next check refuses it.
      const char quote = at_ < text_.size() ? text_[at_] : '\0';
      if (quote != '"' && quote != '\'') {
        return fail(error, "unquoted attribute " + key);
      }
      // Searching for the same quote lets the other kind stand inside the value, as in "it's".
      std::size_t end = text_.find(quote, at_ + 1);
      if (end == std::string_view::npos) {
        return fail(error, "unterminated attribute " + key);
      }
      std::string value;
      if (!resolve(text_.substr(at_ + 1, end - at_ - 1), value)) {
        return fail(error, "bad character in attribute " + key);
      }
      // emplace keeps the first value and reports the repeated key.
      if (!node->attributes.emplace(key, value).second) {
        return fail(error, "attribute " + key + " given twice");
      }
      at_ = end + 1;
    }
    for (;;) {
      // The piece stops before the next "<", so resolve can fail here only on a reference.
      std::size_t next = text_.find('<', at_);
      if (next == std::string_view::npos) {
        return fail(error, "unterminated <" + node->name + ">");
      }
      if (!resolve(text_.substr(at_, next - at_), node->text)) {
        return fail(error, "bad character data in <" + node->name + ">");
      }
      at_ = next;
      // End tags and comments are tested before recursing, since element() would refuse both for
      // having no name.
      if (text_.substr(at_).starts_with("</")) {
        at_ += 2;
        if (name() != node->name) {
          return fail(error, "mismatched end tag of <" + node->name + ">");
        }
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '>') {
          return fail(error, "bad end tag of <" + node->name + ">");
        }
        ++at_;
        return node;
      }
      if (text_.substr(at_).starts_with("<!--")) {
        skipMisc();
        continue;
      }
      auto child = element(error);
      if (!child) {
        // The inner call has already set the error; failing again would overwrite it.
        return nullptr;
      }
      node->children.push_back(std::move(child));
    }
  }

  std::string_view text_;
  // Never passes text_.size(), which substr needs in order not to throw.
  std::size_t at_ = 0;
};

} // namespace kavri::test
