#include "view_choice.h"

#include <algorithm>

std::string ChosenView::Title() const {
    return host != nullptr ? host->name : WithoutAccessKey(label);
}

bool ChooseViews(const HostSession& session, const std::vector<std::string>& wanted, ViewChoice& choice,
                 std::string& error) {
    std::vector<std::string> labels;
    auto shown = [&choice](const ChosenView& view) {
        return std::any_of(choice.shown.begin(), choice.shown.end(), [&view](const ChosenView& other) {
            return other.label == view.label && other.host == view.host;
        });
    };
    for (const std::string& label : wanted) {
        ChosenView view;
        if (const RegisteredView* registered = session.FindView(label)) {
            view.label = registered->label;
        } else if ((view.host = FindHostView(label)) == nullptr) {
            error = "no view '" + label + "' in the plug-in's menu (it has: " + session.ViewNames() +
                    ") nor among corvane-host's (" + HostViewNames() + ")";
            return false;
        }
        if (!shown(view)) {
            choice.shown.push_back(view);
        }
    }
    if (wanted.empty() && !session.ChooseViews({}, labels, error)) {
        return false;
    }
    for (const std::string& label : labels) {
        choice.shown.push_back(ChosenView{label, nullptr});
    }
    for (const ChosenView& view : choice.shown) {
        for (const char* title : view.host != nullptr ? view.host->panes : std::vector<const char*>{}) {
            const RegisteredView* needed = session.FindView(title);
            if (needed == nullptr || shown(ChosenView{needed->label, nullptr}) ||
                std::find(choice.hidden.begin(), choice.hidden.end(), needed->label) != choice.hidden.end()) {
                continue;
            }
            choice.hidden.push_back(needed->label);
        }
    }
    return true;
}

std::vector<std::string> ShownNames(const ViewChoice& choice) {
    std::vector<std::string> names;
    for (const ChosenView& view : choice.shown) {
        names.push_back(view.host != nullptr ? view.host->name : view.label);
    }
    return names;
}
