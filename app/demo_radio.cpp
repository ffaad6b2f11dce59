/*
 * Builds a simulated radio loaded with the demonstration image, and adds a hand-made port record
 * to the app's list.
 */
#include "demo_radio.hpp"

#include "demo_image.hpp"

cps::Result<std::shared_ptr<radiosim::SimRadio>> programmedDemoRadio() {
  radiosim::Options simOptions;
  simOptions.wireTime = true;
  auto radio = std::make_shared<radiosim::SimRadio>(simOptions);
  CPS_ASSIGN_OR_RETURN(auto&& image, radiosim::demoImage());
  CPS_TRY(radio->loadImage(image));
  return radio;
}

void listDemoPort(ui::App& app, const std::string& port) {
  cps::SerialPort record;
  record.Path = port;
  record.Device = port;
  record.Product = "模拟电台";
  record.Kind = "模拟电台（演示）";
  record.NormalRadio = true;
  app.configure([&](ui::Dependencies& uses) {
    // Wraps the enumerator already in place, so the system's ports stay listed beside this one.
    uses.portEnumerator = cps::withExtraPorts(uses.portEnumerator, {record});
  });
}
