// A JSON text read with only the parts a reader needs built as a value: streamed answers carry many members
// (ids, timestamps, model names) that are read once and thrown away, and building each one as a tree of
// allocated nodes costs more than the parse itself. The text is still checked whole (validity, UTF-8, the
// size and depth limits); skipped members are only not kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/bounded_json.h"

namespace zumli {

// What to keep under one value. An object keeps the members named in `members`, each with its own shape; an
// array keeps its first element only, with the shape `members.front()` gives (named by anything). A shape
// with `whole` set keeps everything under it.
struct KeptShape {
    std::string name;
    bool whole = false;
    std::vector<KeptShape> members;
};

// A member kept whole, and one kept with a shape.
inline KeptShape kept_whole(std::string name) {
    return {std::move(name), true, {}};
}
inline KeptShape kept_part(std::string name, std::vector<KeptShape> members) {
    return {std::move(name), false, std::move(members)};
}

// Parses `text` as parse_ordered_json_bounded does (same limits, same statuses) and builds only what
// `shape` keeps: a skipped member is absent, an array keeps at most its first element. Members keep their
// order.
BoundedJson<ordered_json> parse_kept_json(std::string_view text, const JsonLimits& limits,
                                          const KeptShape& shape);

}  // namespace zumli
