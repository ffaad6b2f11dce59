# The version the assembled test firmware carries: the Linux tree assembles it, and the
# Windows tree's container test reads what the Linux tree made.
set(TEST_FIRMWARE_VERSION 8.01.49)
