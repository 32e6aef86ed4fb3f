// A program that relies on the default engine and session alone: it opens a database by
// path through the default session and returns from main, leaving the default components
// to be freed at exit. Each shutdown is logged to the file named by the second argument.
#include <fstream>
#include <string>

#include "components/database_use.h"
#include "components/nexora_session.h"

namespace {

class TProbeDataSet : public nexora::TDatabaseUser {
public:
  void CloseForDatabase() override {}
};

TProbeDataSet probeDataSet;

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    return 2;
  }
  const std::string logPath = argv[2];
  const auto log = [logPath](const std::string &line) { std::ofstream(logPath, std::ios::app) << line << "\n"; };
  nexora::TNEXORAEngine &engine = nexora::DefaultEngine();
  engine.OnShutdown = [log](nexora::TNEXORAEngine &) { log("engine shutdown"); };
  nexora::DefaultSession().OnShutdown = [log](nexora::TNEXORASession &sender) {
    log("session " + sender.SessionName() + " shutdown");
  };
  nexora::TNEXORADatabase &database = nexora::AcquireDatabase(engine, "", argv[1], probeDataSet);
  log(database.Connected() && engine.Active() ? "connected" : "not connected");
  // The dataset stays registered and in use: freeing the components at exit must cope.
  return 0;
}
