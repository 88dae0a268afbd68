/* Added to the linker's default script (INSERT): no lazy-binding stubs for the functions a
   MIPS binary calls in other objects. Their GOT entries are then bound when the binary is
   loaded, as musl, the device's C library, binds every entry anyway. */
SECTIONS
{
  /DISCARD/ : { *(.MIPS.stubs) }
}
INSERT AFTER .text;
