/* ICU's data package in an executable that links ICU statically starts on a 64 KB boundary of
   the address space: the kernel maps its pages in 64 KB runs around each page read, and the
   package's items are ordered for runs that start with it (bench/extension/icu_data_order.py).
   The boundary is one of addresses only: file offsets keep their distance to them. */
SECTIONS
{
  .rodata.icu_data :
  {
    . = ALIGN(0x10000);
    *(.rodata.calmora_icu_data)
  }
}
INSERT AFTER .rodata;
