#include "boundary/application.h"

namespace {

// The object is constructed by the runtime's static initialisation, before
// the platform's entry code calls module_attach(). On ELF platforms the
// priority orders it before that entry code's own constructor.
#if defined(__ELF__)
CTELDUUSBinterfaceApp the_application __attribute__((init_priority(200)));
#else
CTELDUUSBinterfaceApp the_application;
#endif

// The application adds no message handlers of its own.
constexpr kavro::framework::MessageMapEntry kNoMessageEntries[] = {{0}};
const kavro::framework::MessageMap* base_message_map() { return kavro::framework::CWinApp::own_message_map(); }
constexpr kavro::framework::MessageMap kApplicationMessageMap = {&base_message_map, kNoMessageEntries};

}  // namespace

// No application name: the framework stand-in keeps the null it is given
// (app_name() answers nullptr), and nothing in the library reads it.
CTELDUUSBinterfaceApp::CTELDUUSBinterfaceApp() : CWinApp(nullptr) {}

CTELDUUSBinterfaceApp::~CTELDUUSBinterfaceApp() = default;

const kavro::framework::MessageMap* CTELDUUSBinterfaceApp::GetMessageMap() const { return &kApplicationMessageMap; }

bool CTELDUUSBinterfaceApp::InitInstance() {
  CWinApp::InitInstance();
  // Nothing is loaded at start: the record begins zeroed and the host fills
  // it. Initialisation cannot fail, so the load always goes on.
  return true;
}

namespace kavro {

CTELDUUSBinterfaceApp& application() { return the_application; }

bool module_attach() { return the_application.InitInstance(); }

void module_detach() { the_application.ExitInstance(); }

}  // namespace kavro
