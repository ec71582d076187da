// Placeholder so the support library exists before the device simulator lands.
namespace vqp_test_support_placeholder { int unused = 0; }
