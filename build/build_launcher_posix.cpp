/*
 * Gives natively built programs a route table under which no build can run. Every Run* returns
 * kUnavailable, so the launcher's route search ends with no route taken. The drive type is 0, the
 * caller is never elevated, and no build process is ever current to end.
 */
#include "build/build_launcher.h"

namespace kavo {

namespace {

// Natively no build runs (the build reads Windows volumes): every route is missing.
class NoBuildRoutes : public IBuildRoutes {
  public:
    uint32_t DriveType(char16_t) override { return 0; }
    bool Elevated() override { return false; }
    bool NetworkDrivesNeedIndexing() override { return false; }
    std::u16string ProgramPath() override { return u"kavo"; }
    RouteOutcome RunChild(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteOutcome RunAgent(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteOutcome RunService(const BuildRequest&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    RouteOutcome RunBuildServer(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    void Cancel() override {}
};

}  // namespace

IBuildRoutes& BuildRoutesForSystem() {
    // NoBuildRoutes has no fields, so one static instance can serve every caller of this function.
    static NoBuildRoutes routes;
    return routes;
}

std::unique_ptr<IBuildRoutes> SystemBuildRoutesFor(const std::u16string&) {
    // The program path is ignored, and each call returns a new instance owned by the caller.
    return std::make_unique<NoBuildRoutes>();
}

intptr_t CurrentBuildProcess() {
    return 0;
}

// Since no build process is ever current, nothing is ended and the exit code goes unused.
bool TerminateCurrentBuild(uint32_t) {
    return false;
}

}  // namespace kavo
