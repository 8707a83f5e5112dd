// The module's application object. The exports never consult it; it exists
// so that the module starts and stops the way the framework's modules do.
#pragma once

#include "boundary/app_framework.h"

class CTELDUUSBinterfaceApp : public kavro::framework::CWinApp {
 public:
  CTELDUUSBinterfaceApp();
  ~CTELDUUSBinterfaceApp() override;

  const kavro::framework::MessageMap* GetMessageMap() const override;
  bool InitInstance() override;
};

namespace kavro {

// The one application object of the loaded module.
CTELDUUSBinterfaceApp& application();

// Run by the platform's entry code: instance initialisation when the module
// is loaded (false refuses the load) and exit handling when it is unloaded.
bool module_attach();
void module_detach();

}  // namespace kavro
