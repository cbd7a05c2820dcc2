#include "server_views.h"

namespace {
constexpr char kStacks[] = "Stacks";
} // namespace

const HostViewResult& ServerViews::HostView(const HostViewSpec& view) {
    auto made = made_.find(&view);
    if (made != made_.end() && made->second.generation == views_.Generation()) {
        return made->second.result;
    }
    std::map<std::string, PaneSnapshot> panes;
    for (const char* title : view.panes) {
        const RegisteredView* registered = session_.FindView(title);
        if (HostPane* pane = registered == nullptr ? nullptr : views_.Open(registered->label)) {
            panes[title] = views_.Fresh(*pane);
        }
    }
    PaneLookup lookup = [&panes](const std::string& title) -> const PaneSnapshot* {
        auto found = panes.find(title);
        return found == panes.end() ? nullptr : &found->second;
    };
    Made& entry = made_[&view];
    entry.generation = views_.Generation();
    entry.result = hostViews_.Refresh(view, lookup, target_, symbols_);
    for (const std::string& overflow : entry.result.newOverflows) {
        std::fprintf(log_, "corvane-host: %s\n", overflow.c_str());
    }
    std::fflush(log_);
    return entry.result;
}

std::optional<DashboardPane> ServerViews::Pane(const std::string& label) {
    if (const RegisteredView* view = session_.FindView(label)) {
        HostPane* pane = views_.Open(view->label);
        if (pane != nullptr) {
            return DashboardPane{WithoutAccessKey(view->label), views_.Fresh(*pane)};
        }
        return std::nullopt;
    }
    if (const HostViewSpec* view = FindHostView(label)) {
        return DashboardPane{view->name, HostView(*view).pane};
    }
    return std::nullopt;
}

bool ServerViews::Overflowed(uint32_t id) {
    return overflows_ && HostView(*FindHostView(kStacks)).overflowed.count(id) != 0;
}

std::string ServerViews::PluginNames() const {
    return session_.ViewNames();
}

std::string ServerViews::Names() const {
    return PluginNames() + ", " + HostViewNames();
}
