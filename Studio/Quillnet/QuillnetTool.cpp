#include "Quillnet/QuillnetTool.h"

#include "Data/Session.h"

namespace zorvane {

QuillnetTool::QuillnetTool(Preferences& prefs) : preferences_(prefs) {}

QuillnetTool::~QuillnetTool() = default;

void QuillnetTool::set_app(ZorvaneStudioApp* app) { app_ = app; }

void QuillnetTool::set_session(QSharedPointer<Session> session) { session_ = session; }

void QuillnetTool::load_params() {}

void QuillnetTool::store_params() {}

void QuillnetTool::shutdown() {}

bool QuillnetTool::is_active() { return session_ && session_->get_tool_state() == Session::QUILLNET_C; }

std::vector<std::shared_ptr<Shape>> QuillnetTool::get_shapes() { return {}; }

std::string QuillnetTool::get_display_feature() { return ""; }

void QuillnetTool::handle_new_mesh() {}

}  // namespace zorvane
