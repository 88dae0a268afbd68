// What the radios can do: the channel lines of `iw list` and each radio's htmode list.
// These change only with the wireless configuration (country, radios) or when `wifi`
// makes the radios' interfaces anew, so they are read once and kept until either of those
// is seen to have changed, by whoever changed it.
#ifndef API_ENDPOINTS_WIRELESS_RADIO_FACTS_HPP
#define API_ENDPOINTS_WIRELESS_RADIO_FACTS_HPP

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "api/endpoints/common/netdev.hpp"

namespace wireless {

// One request's view of the facts. It notes the state they must belong to when it is
// made: the wireless configuration file and every wireless interface with its index.
class RadioFacts {
  public:
    RadioFacts();
    // Output of `iw list`.
    std::string iw_list() const;
    // Output of `iwinfo radio<n> htmodelist`.
    std::string htmodelist(int radio) const;

    struct Stamp {
        bool config = false;  // the configuration file exists
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        std::vector<endpoints::WirelessNetdev> netdevs;
    };

  private:
    Stamp stamp_;
};

}  // namespace wireless

#endif
