// The simulated KS filter answers a property only in the set that defines it, as a real filter's
// class driver does: a request naming another set is refused with ERROR_SET_NOT_FOUND.
#include <ostream>
#include <string>
#include <vector>

#include "tests/ks/ks_pin_client.h"

namespace zelvo::test {
namespace {

// KSPROPSETID_TopologyNode, the value a toolchain library once gave KSPROPSETID_Topology's name.
constexpr GUID topologyNodeSet = {
    0x45FFAAA1, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

struct SetCase {
  const char* name;
  const GUID* set;
  ULONG id;
  DWORD expected;
};

void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.name;
}

class KsFilterSetTest : public ::testing::TestWithParam<SetCase> {};

TEST_P(KsFilterSetTest, AnswersAPropertyOnlyInItsOwnSet) {
  const SetCase& c = GetParam();
  KsPinClient client;
  std::vector<BYTE> value(1024);
  EXPECT_EQ(client.filterProperty(*c.set, c.id, value), c.expected);
}

// The ids of different sets overlap (KSPROPERTY_TOPOLOGY_NODES and KSPROPERTY_PIN_CTYPES are both 1):
// only the set tells the requests apart.
const SetCase setCases[] = {
    {"TopologyNodes", &KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, ERROR_SUCCESS},
    {"TopologyNodesInTheNodeSet", &topologyNodeSet, KSPROPERTY_TOPOLOGY_NODES, ERROR_SET_NOT_FOUND},
    {"PinCount", &KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, ERROR_SUCCESS},
    {"PinCountInTheConnectionSet", &KSPROPSETID_Connection, KSPROPERTY_PIN_CTYPES, ERROR_SET_NOT_FOUND},
    {"PinCountInTheNullSet", &GUID_NULL, KSPROPERTY_PIN_CTYPES, ERROR_SET_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(Sets, KsFilterSetTest, ::testing::ValuesIn(setCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvo::test
