/*
 * Builds dashboard panes by label, either straight from a plug-in view or as a host view computed
 * from several plug-in panes. Host views are cached per generation, so the dashboard and the
 * overflow check share one computation.
 */
#include "server_views.h"

namespace {
constexpr char kStacks[] = "Stacks";
} // namespace

const ServerViews::Made& ServerViews::HostView(const HostViewSpec& view) {
    auto made = made_.find(&view);
    // An entry from an older generation is stale and is rebuilt in place below.
    if (made != made_.end() && made->second.generation == views_.Generation()) {
        return made->second;
    }
    std::map<std::string, PaneSnapshot> panes;
    unsigned refused = 0; // by the panes it is made from, and its own reads
    for (const char* title : view.panes) {
        const RegisteredView* registered = session_.FindView(title);
        // A pane that is not registered or will not open is left out, and the lookup then returns
        // null for it.
        if (HostPane* pane = registered == nullptr ? nullptr : views_.Open(registered->label)) {
            panes[title] = views_.Fresh(*pane);
            refused += views_.Refused(*pane);
        }
    }
    PaneLookup lookup = [&panes](const std::string& title) -> const PaneSnapshot* {
        auto found = panes.find(title);
        return found == panes.end() ? nullptr : &found->second;
    };
    Made& entry = made_[&view];
    entry.generation = views_.Generation();
    // Taken after the panes are fetched, so their refusals are not counted twice: 2 from the panes
    // and a total going from 5 to 6 give 3.
    const unsigned before = views_.RefusedSinceStop();
    entry.result = hostViews_.Refresh(view, lookup, target_, symbols_);
    entry.refusedReads = refused + views_.RefusedSinceStop() - before;
    // Logged only on a rebuild, so asking again within a generation does not repeat the lines.
    for (const std::string& overflow : entry.result.newOverflows) {
        std::fprintf(log_, "corvane-host: %s\n", overflow.c_str());
    }
    std::fflush(log_);
    return entry;
}

std::optional<DashboardPane> ServerViews::Pane(const std::string& label) {
    // Plug-in views are tried first, so one that matches the label hides a host view of the same
    // name, even when it cannot be opened.
    if (const RegisteredView* view = session_.FindView(label)) {
        HostPane* pane = views_.Open(view->label);
        if (pane != nullptr) {
            PaneSnapshot snapshot = views_.Fresh(*pane);
            return DashboardPane{WithoutAccessKey(view->label), std::move(snapshot), views_.Refused(*pane)};
        }
        return std::nullopt;
    }
    if (const HostViewSpec* view = FindHostView(label)) {
        const Made& made = HostView(*view);
        return DashboardPane{view->name, made.result.pane, made.refusedReads};
    }
    return std::nullopt;
}

bool ServerViews::Overflowed(uint32_t id) {
    // The flag is tested first, so with it off the Stacks view is not computed for this question.
    return overflows_ && HostView(*FindHostView(kStacks)).result.overflowed.count(id) != 0;
}

std::string ServerViews::PluginNames() const {
    return session_.ViewNames();
}

std::string ServerViews::Names() const {
    return PluginNames() + ", " + HostViewNames();
}
