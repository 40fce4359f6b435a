# Cross build for arm64 (aarch64) on a Debian machine with multiarch: the
# compiler from crossbuild-essential-arm64, the target's libraries (Qt among
# them) from the :arm64 packages under /usr/lib/aarch64-linux-gnu, and Qt's
# code generators (moc, uic, rcc) from the build machine's own Qt.
#
# The programs run under qemu-aarch64 as it is, which loads Debian's arm64
# dynamic loader from /lib. Pointing it with -L at the cross compiler's own
# sysroot instead mixes two builds of glibc, and the first thread a program
# starts (Qt Test's watchdog) then spins forever.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
