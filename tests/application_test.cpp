// The module's application object and the framework classes it stands on.
#include "boundary/application.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace kavro::framework;

// The inheritance chain is checked link by link at compile time, so a broken link stops the build;
// the null application name is the one check made at run time.
TEST(Application, DerivesFromTheFrameworkChain) {
  static_assert(std::is_base_of_v<CWinApp, CTELDUUSBinterfaceApp>);
  static_assert(std::is_base_of_v<CWinThread, CWinApp>);
  static_assert(std::is_base_of_v<CCmdTarget, CWinThread>);
  static_assert(std::is_base_of_v<CObject, CCmdTarget>);
  static_assert(std::has_virtual_destructor_v<CTELDUUSBinterfaceApp>);
  EXPECT_EQ(kavro::application().app_name(), nullptr);
}

TEST(Application, InitialisationReportsSuccessAndExitReturnsZero) {
  EXPECT_TRUE(kavro::module_attach());
  EXPECT_TRUE(kavro::application().InitInstance());
  EXPECT_EQ(kavro::application().ExitInstance(), 0);
}

// Walks the chain of maps as a dispatcher would: the application's own map, CWinApp's, then
// CCmdTarget's, where a null base_map ends the walk. CWinThread adds no map of its own to this
// chain.
TEST(Application, MessageMapIsEmptyAndChainsToTheApplicationBase) {
  // Asking through the base reference matters: without dispatch to the derived class, CCmdTarget's
  // map would come back and its null base_map would fail the assertion below.
  const CCmdTarget& target = kavro::application();
  const MessageMap* map = target.GetMessageMap();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->entries[0].message, 0u);
  ASSERT_NE(map->base_map, nullptr);
  EXPECT_EQ(map->base_map(), CWinApp::own_message_map());
  EXPECT_EQ(map->base_map()->base_map(), CCmdTarget::own_message_map());
  EXPECT_EQ(CCmdTarget::own_message_map()->base_map, nullptr);
}

}  // namespace
