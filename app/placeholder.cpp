// Placeholder so the edition libraries exist before the first window unit lands.
namespace vqp_app_placeholder { int unused = 0; }
