#include "model/worker/twitch/campaign_queries.h"

#include "model/worker/twitch/gql_queries.h"

namespace lumbrake {

namespace {

// What is asked of each campaign, in the list and in its details alike.
const std::string CAMPAIGN_FIELDS = R"(id
      name
      status
      startAt
      endAt
      accountLinkURL
      self {
        isAccountConnected
      }
      game {
        id
        name
        displayName
      }
      allow {
        isEnabled
        channels {
          id
          name
          displayName
        }
      }
      timeBasedDrops {
        id
        name
        requiredMinutesWatched
        requiredSubs
        startAt
        endAt
        benefitEdges {
          benefit {
            id
            name
            imageAssetURL
          }
        }
      })";

}  // namespace

const std::string CAMPAIGNS_QUERY = "query {\n  currentUser {\n    id\n    login\n    displayName\n    dropCampaigns {\n      " +
                                    CAMPAIGN_FIELDS + "\n    }\n  }\n}";

std::string campaign_details_query(const std::string& login, const std::string& id) {
    return "query {\n  user(login: " + graphql_string_value(login) + ") {\n    dropCampaign(id: " +
           graphql_string_value(id) + ") {\n      " + CAMPAIGN_FIELDS + "\n    }\n  }\n}";
}

std::string channels_status_query(const std::vector<std::string>& logins) {
    std::string list;
    for (const std::string& login : logins) list += (list.empty() ? "" : ", ") + graphql_string_value(login);
    return "query {\n  users(logins: [" + list + "]) {\n    id\n    login\n    stream {\n      id\n      type\n"
           "      game {\n        id\n        name\n      }\n    }\n  }\n}";
}

}  // namespace lumbrake
