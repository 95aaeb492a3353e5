; SPDX-License-Identifier: GPL-2.0-or-later
; Tolvane Scroll: a small NES program whose picture changes in every frame, to
; measure the door's pictures on a moving scene rather than a still one.
;
; NROM-128 (mapper 0): 16 KiB of program at $C000, 8 KiB of tiles, vertical
; mirroring, so name tables 0 ($2000) and 1 ($2400) sit side by side as one
; 512x240 world.
;
; Picture: a side-scrolling landscape like a platformer's (sky, clouds, floating
; bricks and blocks, hills, bushes, pipes, ground) in ten colours, built from
; 16x16 pieces of our own. The view moves one pixel to the right in every vertical
; blank through the scroll register, across both name tables, so each frame is
; the one before moved one pixel to the left, and the view comes back to where it
; started after 512 frames.
;
; Sound: none; the sound unit is switched off at power-on.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
APUSTATUS = $4015
APUFRAME  = $4017

.include "scene.inc"

.segment "HEADER"
    .byte "NES", $1A
    .byte 1                     ; 16 KiB of program
    .byte 1                     ; 8 KiB of tiles
    .byte $01                   ; mapper 0, vertical mirroring
    .byte $00
    .res 8, $00

.segment "ZEROPAGE"
scroll_x: .res 2                ; 0..511, the world's column at the view's left edge
source:   .res 2

; The layout shared with the test ROM has battery RAM; this program keeps nothing there.
.segment "SRAM"

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx APUFRAME                ; no frame interrupt from the sound unit
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    stx APUSTATUS               ; every sound channel off
    bit PPUSTATUS
@wait_first:                    ; the picture unit needs two frames to wake up
    bit PPUSTATUS
    bpl @wait_first
    txa
@clear:
    sta $0000, x
    sta $0100, x
    sta $0200, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
@wait_second:
    bit PPUSTATUS
    bpl @wait_second

    lda #$20                    ; both name tables with their attributes: 2048 bytes
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #<world
    sta source
    lda #>world
    sta source + 1
    ldx #8
    ldy #0
@copy:
    lda (source), y
    sta PPUDATA
    iny
    bne @copy
    inc source + 1
    dex
    bne @copy

    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@palette:
    lda palette, x
    sta PPUDATA
    inx
    cpx #16
    bne @palette

@wait_third:                    ; start showing at the top of a frame
    bit PPUSTATUS
    bpl @wait_third
    jsr set_scroll
    lda #%00001010              ; background on, its leftmost 8 pixels too
    sta PPUMASK
@idle:
    jmp @idle

nmi:
    pha
    inc scroll_x
    bne @moved
    lda scroll_x + 1
    eor #1
    sta scroll_x + 1
@moved:
    jsr set_scroll
    pla
irq:
    rti

; The view's left edge at scroll_x: its low 8 bits in the scroll register, bit 8
; as the name table the view starts in, with the interrupt at every vertical blank.
set_scroll:
    lda scroll_x
    sta PPUSCROLL
    lda #0
    sta PPUSCROLL
    lda scroll_x + 1
    ora #%10000000
    sta PPUCTRL
    rts

.segment "RODATA"

; Sky blue behind everything; clouds white, pale cyan and black; hills and bushes
; light and dark green; bricks, blocks and ground orange and brown; pipes pale
; and deep green.
palette:
    .byte $21, $30, $3C, $0F
    .byte $21, $2A, $1A, $0F
    .byte $21, $27, $17, $0F
    .byte $21, $3A, $19, $0F

world:
    name_table 0
    name_table 1

.segment "VECTORS"
    .addr nmi, reset, irq

.segment "CHARS"
.include "scene_tiles.inc"
