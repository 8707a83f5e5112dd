#include "boundary/app_framework.h"

namespace kavro::framework {
namespace {

// Neither base class handles a message; their maps only chain.
constexpr MessageMapEntry kNoEntries[] = {{0}};
constexpr MessageMap kCmdTargetMap = {nullptr, kNoEntries};
constexpr MessageMap kWinAppMap = {&CCmdTarget::own_message_map, kNoEntries};

}  // namespace

const MessageMap* CCmdTarget::own_message_map() { return &kCmdTargetMap; }
const MessageMap* CWinApp::own_message_map() { return &kWinAppMap; }

}  // namespace kavro::framework
