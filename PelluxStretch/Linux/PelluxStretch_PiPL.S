/* The registration record written by pellux-register, in its own allocated,
   read-only section so that it survives strip and can be read from the file
   without loading the module. */
    .section .pipl, "a", @progbits
    .balign 4
    .incbin "PelluxStretch.pipl"

/* No executable stack. */
    .section .note.GNU-stack, "", @progbits
