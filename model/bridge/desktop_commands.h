#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop.h"

namespace lumbrake {

// What the panel shows from the resource folder and opens on the desktop: the two pictures, the
// notice document (copied once into the temporary folder and opened there), and web addresses, none
// but http(s). Holds no state that changes: any thread.
class DesktopCommands {
public:
    // `resources`: the resource folder; `temp`: where the notice document's copy goes; `desktop`: what
    // opens files and addresses (none: opening fails).
    DesktopCommands(std::filesystem::path resources, std::filesystem::path temp,
                    std::shared_ptr<platform::Desktop> desktop);

    // {"logo", "copyright"}: each picture as a data: address, empty text for a missing one. A picture
    // that cannot be read fails the whole call.
    nlohmann::ordered_json get_images() const;
    // Copies the notice document into the temporary folder, unless a copy is there (kept as it is),
    // keeping its time, and opens the copy. Every failure is one line on standard output.
    void open_copyright() const;
    // Hands an http or https address to the desktop; any other is refused with std::invalid_argument.
    // The desktop's failure reaches the caller.
    void open_url(const std::string& url) const;

private:
    std::string load_img(const std::string& name) const;

    const std::filesystem::path resources_;
    const std::filesystem::path temp_;
    const std::shared_ptr<platform::Desktop> desktop_;
};

}  // namespace lumbrake
