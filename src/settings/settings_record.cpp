/*
 * Defines the single zero-initialised settings record that the accessors read and write in place.
 */
#include "settings/settings_record.h"

namespace kavro {

SettingsRecord settings_record{};

}  // namespace kavro
