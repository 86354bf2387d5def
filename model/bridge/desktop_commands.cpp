#include "model/bridge/desktop_commands.h"

#include <exception>
#include <iostream>
#include <stdexcept>

#include "model/bridge/address_scheme.h"
#include "model/bridge/bridge_texts.h"
#include "model/bridge/image_data.h"

namespace lumbrake {

namespace {

const char* const NOTICE_DOCUMENT = "版權宣告.pdf";

}  // namespace

DesktopCommands::DesktopCommands(std::filesystem::path resources, std::filesystem::path temp,
                                 std::shared_ptr<platform::Desktop> desktop)
    : resources_(std::move(resources)), temp_(std::move(temp)), desktop_(std::move(desktop)) {}

nlohmann::ordered_json DesktopCommands::get_images() const {
    nlohmann::ordered_json images;
    images["logo"] = load_img(LOGO_FILE);
    images["copyright"] = load_img("版權宣告圖示.png");
    return images;
}

std::string DesktopCommands::load_img(const std::string& name) const { return image_data_text(resources_ / name); }

void DesktopCommands::open_copyright() const {
    try {
        std::filesystem::create_directories(temp_);
        const auto copy = temp_ / NOTICE_DOCUMENT;
        if (!std::filesystem::exists(copy)) {
            const auto original = resources_ / NOTICE_DOCUMENT;
            // skip_existing: a copy made meanwhile by a second click is kept as it is.
            if (std::filesystem::copy_file(original, copy, std::filesystem::copy_options::skip_existing)) {
                std::filesystem::last_write_time(copy, std::filesystem::last_write_time(original));
            }
        }
        if (!desktop_) throw std::runtime_error("no desktop to open files with");
        desktop_->open_file(copy);
    } catch (const std::exception& e) {
        // The page has nothing to show for it: the line is for whoever started the program.
        std::cout << "無法打開版權宣告檔案: " << e.what() << std::endl;
    }
}

void DesktopCommands::open_url(const std::string& url) const {
    // The bridge must not become a way to start other schemes or open local files.
    const std::string scheme = uri_scheme(url);
    if (scheme != "http" && scheme != "https") {
        throw std::invalid_argument("only http and https addresses are opened");
    }
    if (!desktop_) throw std::runtime_error("no desktop to open addresses with");
    desktop_->open_uri(url);
}

}  // namespace lumbrake
