/*
 * Supplies the build routes where the build cannot run: every route answers kUnavailable, no drive
 * has a type (0) and the process is never elevated, so the launcher finds no route and reports
 * that none could run the build.
 */
#include "indexer/build_launcher.h"

namespace kavo {

namespace {

// Natively no build runs (the build reads Windows volumes): every route is missing.
class NoBuildRoutes : public IBuildRoutes {
  public:
    uint32_t DriveType(char16_t) override { return 0; }
    bool Elevated() override { return false; }
    bool NetworkDrivesNeedIndexing() override { return false; }
    std::u16string ProgramPath() override { return u"kavo"; }
    RouteResult RunChild(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteResult RunAgent(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteResult RunService(const BuildRequest&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteResult RunBuildServer(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    bool RequestStop(const std::u16string&) override { return false; }
};

}  // namespace

// The object has no members, so one shared instance serves every thread, and there is no cancel
// event to rearm.
IBuildRoutes& BuildRoutesForSystem() {
    static NoBuildRoutes routes;
    return routes;
}

std::unique_ptr<IBuildRoutes> SystemBuildRoutesFor(const std::u16string&) {
    return std::make_unique<NoBuildRoutes>();
}

// No route here ever starts a process, so there is never a build process to give.
intptr_t CurrentBuildProcess() {
    return 0;
}

}  // namespace kavo
