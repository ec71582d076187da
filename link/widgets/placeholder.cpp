// Placeholder so the settings-frame libraries exist before the frame lands.
namespace vqp_link_widgets_placeholder { int unused = 0; }
