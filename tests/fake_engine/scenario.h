// Turns a scenario and one received request into the response the fake engine sends (see README.md).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/common/json.h"
#include "tests/fake_engine/fake_engine.h"

namespace zumli::test {

struct PlannedResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::string> pieces;  // the body, each piece written on its own
    bool chunked = false;             // chunked transfer instead of Content-Length
    long delay_ms = 0;                // before the head
    long chunk_delay_ms = 0;          // between pieces
    bool hang = false;                // never answer
    std::optional<std::size_t> drop_after_bytes;
    std::optional<std::string> adds_model;  // a pull that succeeds installs this name
};

// What persists between requests: which scripted responses were used, and the models pulled so far.
class ScenarioState {
  public:
    PlannedResponse plan(const json& scenario, const RecordedRequest& request);
    // Scripted responses start again from the first one.
    void restart_script() { consumed_.clear(); }
    void add_model(const std::string& name) { pulled_.insert(name); }

  private:
    PlannedResponse plan_unchecked(const json& scenario, const RecordedRequest& request);
    std::vector<std::string> installed(const json& scenario) const;

    std::map<std::string, std::set<std::size_t>> consumed_;
    std::set<std::string> pulled_;
};

// "name" -> "name:latest"; a name that already carries a tag is unchanged.
std::string with_default_tag(const std::string& name);

}  // namespace zumli::test
