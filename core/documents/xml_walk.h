// Walks an XML document as a stream of element starts, ends and texts (libxml2's reader: no tree is built,
// no network or external entity is used, nesting stays within the library's default depth).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumli {

class ReadContext;

// The element being started; its attributes are read by local name (and namespace, when one is given).
class XmlElement {
  public:
    explicit XmlElement(void* reader) : reader_(reader) {}
    std::optional<std::string> attribute(std::string_view local_name) const;
    // By the name as written, prefix included ("r:id"), where two attributes share a local name.
    std::optional<std::string> qualified_attribute(const std::string& name) const;

  private:
    void* reader_;
};

class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view local_name, const XmlElement& element) = 0;
    virtual void end(std::string_view local_name) = 0;
    virtual void text(std::string_view utf8) = 0;
};

// Throws the damaged-document stop when the bytes are not well-formed XML.
void walk_xml(std::string_view bytes, XmlHandler& handler, ReadContext& context);

// The same for HTML, read leniently as browsers do (broken markup is repaired, never refused).
void walk_html(std::string_view bytes, XmlHandler& handler, ReadContext& context);

}  // namespace zumli
