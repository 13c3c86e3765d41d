// A button that opens a web address in the device's browser.
#pragma once

#include <string>

#include "engine/Fields.h"
#include "engine/Widgets.h"

namespace Velmora {

class WebLinkButton : public Engine::SceneComponent {
public:
    static constexpr const char* kType = "WebLinkButton";
    // Set per button in the scene (the settings' Web button: the game's own page); there is no
    // default, so a link without an address stops the start instead of opening some other page.
    std::string _url;

    void DeclareFields(Engine::Fields& f) override {
        f.Value("_url", _url).Required();
        f.Operation("Open", [this] { Open(); });
    }
    void CheckFields() const override;

    // The address as it is opened: one without a scheme is an https address; others keep theirs
    // (and the runtime refuses what is not http or https).
    static std::string AddressOf(const std::string& url);

private:
    void Open();
};

}  // namespace Velmora
