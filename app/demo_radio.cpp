#include "demo_radio.hpp"

#include "cps/core/format.hpp"
#include "cps/core/log.hpp"
#include "demo_image.hpp"

cps::Result<std::unique_ptr<radiosim::PtyServer>> startDemoRadio() {
  radiosim::Options simOptions;
  simOptions.wireTime = true;
  auto radio = std::make_shared<radiosim::SimRadio>(simOptions);
  CPS_ASSIGN_OR_RETURN(auto&& image, radiosim::demoImage());
  CPS_TRY(radio->loadImage(image));
  auto server = radiosim::PtyServer::open(radio);
  if (!server) return cps::fail(cps::errorf("启动模拟电台：%w", server.error()));
  cps::logf("演示模式：模拟电台位于 %s", (*server)->slavePath());
  return server;
}
