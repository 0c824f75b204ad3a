/*
 * Runs `tick` on a named worker each period until it returns true or the stop signal fires.
 */
#include "app/poller.h"

#include <optional>
#include <utility>

#include "base/chan.h"
#include "base/select.h"
#include "base/ticker.h"

namespace talvor::app {

void spawnPoller(WorkerGroup& workers, std::string name, base::TimerFactory& timers,
                 base::Duration period, std::function<bool()> tick) {
  workers.Spawn(std::move(name), [&timers, period, tick = std::move(tick)](const base::StopSignal& stop) {
    base::Ticker ticker(timers, period);
    base::Select sel;
    sel.Stop(stop);
    std::optional<base::Empty> got;
    sel.Recv(ticker.C(), got);
    // Wait returns the ready case's index; the stop case was added first, so 0 ends the loop.
    while (sel.Wait() != 0) {
      if (tick()) return;
    }
  });
}

}  // namespace talvor::app
