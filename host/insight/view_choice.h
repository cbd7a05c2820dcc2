// The views a run shows, as --view names them: the plug-in's (by their menu
// labels, with or without the '&', in any letter case) and corvane-host's own
// (HostViewNames), in the order asked, each once; and the plug-in's views
// that corvane-host's need and nobody asked for, which are opened too but
// not shown.
#pragma once

#include "host_session.h"
#include "host_views.h"

#include <string>
#include <vector>

struct ChosenView {
    std::string label;                  // the plug-in's registered label ("&Tasks"); empty for a host view
    const HostViewSpec* host = nullptr; // corvane-host's view

    std::string Title() const; // "Tasks", "Stacks"
};

struct ViewChoice {
    std::vector<ChosenView> shown;
    std::vector<std::string> hidden; // registered labels
};

// All the plug-in's views when `wanted` is empty. False with a one-line
// reason when a label names no view.
bool ChooseViews(const HostSession& session, const std::vector<std::string>& wanted, ViewChoice& choice,
                 std::string& error);

// The shown views by registered label (the plug-in's) or name (corvane-host's).
std::vector<std::string> ShownNames(const ViewChoice& choice);
