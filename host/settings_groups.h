// Applying part of a profile: a settings file kept for a whole site holds
// every group of settings, and a technician may want only its broker and
// network on a unit, or everything but its clock. The groups are named as
// show heads them ("MQTT", "Wi-Fi", "clock and time zone"), in any case.
#pragma once

#include <string_view>
#include <vector>

#include "host/host_error.h"
#include "host/json_input.h"
#include "settings/field_tables.h"

namespace kavro_host {

// Which part of a settings file applies.
struct GroupLimit {
  enum class Kind { None, Only, Except };
  Kind kind = Kind::None;
  std::vector<kavro::FieldGroup> groups;
};

// The groups of `list`, names joined by commas ("MQTT,Wi-Fi"; blanks
// around a name do not count). An unknown name is appended to `problems`
// with the closest group, or the list of groups when none is close.
std::vector<kavro::FieldGroup> read_group_list(std::string_view list, Problems& problems);

// The group names, in show's order, joined by ", ".
std::string group_names_text();

// Leaves in `file` the settings and record bytes of the groups `limit`
// keeps. The reserved bytes belong to no group: "only" some groups leaves
// them out, "except" some keeps them.
void limit_to_groups(SettingsFile& file, const GroupLimit& limit);

}  // namespace kavro_host
