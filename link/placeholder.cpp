// Placeholder so the link target exists before its first unit lands.
namespace vqp_link_placeholder { int unused = 0; }
