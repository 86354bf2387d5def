#include "model/worker/twitch/gql_queries.h"

#include <array>

namespace lumbrake {

const std::string INVENTORY_QUERY = R"(query {
  currentUser {
    inventory {
      dropCampaignsInProgress {
        id
        name
        status
        endAt
        accountLinkURL
        self {
          isAccountConnected
        }
        game {
          name
        }
        timeBasedDrops {
          id
          requiredMinutesWatched
          name
          benefitEdges {
            benefit {
              id
              name
              imageAssetURL
            }
          }
          self {
            currentMinutesWatched
            isClaimed
          }
        }
      }
      gameEventDrops {
        id
        name
        lastAwardedAt
      }
    }
  }
})";

const std::vector<std::string> INVENTORY_PATH = {"currentUser", "inventory", "dropCampaignsInProgress"};

namespace {

std::string unicode_escape(unsigned code) {
    static constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string escape = "\\u00";
    escape += hex[(code >> 4) & 0xFU];
    escape += hex[code & 0xFU];
    return escape;
}

}  // namespace

std::string graphql_string_value(const std::string& text) {
    std::string value = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '"' || byte == '\\') {
            value += '\\';
            value += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            value += unicode_escape(byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the second block of control characters, written as two bytes.
            value += unicode_escape(static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            value += static_cast<char>(byte);
        }
    }
    value += '"';
    return value;
}

std::string streams_query(const std::string& game) {
    return "query {\n"
           "  game(name: " + graphql_string_value(game) + ") {\n"
           "    streams(first: 100) {\n"
           "      edges {\n"
           "        node {\n"
           "          broadcaster {\n"
           "            login\n"
           "          }\n"
           "          type\n"
           "          title\n"
           "          tags {\n"
           "            id\n"
           "            localizedName\n"
           "          }\n"
           "          freeformTags {\n"
           "            name\n"
           "          }\n"
           "        }\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}";
}

std::string stream_status_query(const std::string& login) {
    return "query {\n"
           "  user(login: " + graphql_string_value(login) + ") {\n"
           "    stream {\n"
           "      id\n"
           "      type\n"
           "      game {\n"
           "        name\n"
           "      }\n"
           "    }\n"
           "  }\n"
           "}";
}

}  // namespace lumbrake
