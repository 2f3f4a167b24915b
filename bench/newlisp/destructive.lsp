; List surgery on one list of 1000 integers, 6000 rounds. Each round cuts the list after
; its k-th element, swaps neighbouring elements of the front part, reverses the rest in
; place and appends the front behind it. newLISP lists are not shared cons cells, so the
; cut is made with slice (a copy), the swap with explode/map/flat, and the splice with
; the destructive reverse and extend.
; The result is (length weighted-sum first-ten-elements), where the weighted sum adds
; position times element over the whole list, positions counted from 1.
; Expected result: (1000 256648164 (887 944 490 205 435 15 37 250 267 248))
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (iota n)
  (let ((l '()))
    (while (> n 0) (push n l) (setq n (- n 1)))
    l))

; Neighbouring elements 1 and 2, 3 and 4, ... exchanged.
(define (swap-pairs p)
  (flat (map reverse (explode p 2))))

(define (shuffle l rounds n)
  (let ((i 0) (k 0) (tail '()) (front '()))
    (while (< i rounds)
      (setq k (+ 1 (% (* i 7) (- n 1))))
      (setq tail (slice l k))
      (setq front (swap-pairs (slice l 0 k)))
      (setq l (extend (reverse tail) front))
      (setq i (+ i 1)))
    l))

(define (weighted-sum l)
  (let ((pos 1) (sum 0))
    (dolist (x l) (setq sum (+ sum (* pos x))) (setq pos (+ pos 1)))
    sum))

(define (run-bench n rounds)
  (let ((l (shuffle (iota n) rounds n)))
    (list (length l) (weighted-sum l) (slice l 0 10))))

(report (run-bench 1000 6000) '(1000 256648164 (887 944 490 205 435 15 37 250 267 248)))
(exit)
